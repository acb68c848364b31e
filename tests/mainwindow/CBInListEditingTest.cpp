// Editing the list's cells in place: the toggle, which cells may be edited and how they are
// coloured, what typed text stores, the completions, and the check-box and calendar popups run
// through the scripted modal runner as a person works them.

#include "CBThreeAlbumWindowFixture.h"

#include "foundation/CBDocumentState.h"
#include "foundation/CBMetadataRegistry.h"
#include "foundation/CBUserDefinedField.h"
#include "foundation/CBUserDefinedLookupItem.h"
#include "foundation/CBUserDefinedValue.h"
#include "mainwindow/CBFolder.h"
#include "mainwindow/CBInListEditing.h"
#include "mainwindow/CBListCells.h"
#include "mainwindow/CBOutlineMainList.h"
#include "mainwindow/CBPopupWindows.h"
#include "mainwindow/CBTableColumnSet.h"
#include "model/CBAlbum.h"
#include "model/CBInstrument.h"
#include "model/CBMusicPersons.h"
#include "model/CBRoles.h"
#include "platform/CBModalRunner.h"
#include "platform/CBTreeController.h"
#include "platform/CBTreeItemModel.h"

#include "mainwindow/CBEditControls.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QCompleter>
#include <QLineEdit>
#include <QCalendarWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <functional>

namespace {

using Registry = CBMetadataRegistry;

// Scripted modal runs for one test; an unanswered wait or a leftover answer fails it.
class ScriptedRun
{
public:
    // While scripted, the shared runner answers modal windows from a queue filled by the test
    // instead of waiting for a person. Create this before the popup is run.
    ScriptedRun() { CBModalRunner::shared().setScripted(true); }
    ~ScriptedRun()
    {
        // Read before scripting is switched off: an empty text means that the queued answers and
        // the modal runs matched up.
        EXPECT_EQ(CBModalRunner::shared().scriptProblems(), QString());
        CBModalRunner::shared().setScripted(false);
    }
    // A copy would run the closing check and switch the shared runner off a second time, so
    // copying is ruled out.
    ScriptedRun(const ScriptedRun&) = delete;
    ScriptedRun& operator=(const ScriptedRun&) = delete;
};

// Builds a column record by hand for kinds and names the registry need not know. Without a key
// path the column's key serves as the path as well.
_CBTableColumnMetadata column(const QString& key, const QString& header, const QString& kind, const QString& info,
                              const QString& keyPath = {})
{
    _CBTableColumnMetadata record;
    record.columnKey = key;
    record.columnHeader = header;
    record.columnBindingKeyPath = keyPath.isEmpty() ? key : keyPath;
    record.editableInList = kind;
    record.editableAdditionalInfo = info;
    return record;
}

// The window's answers, with some values left out of every list: what a product's hooks do
// with values that are neither pick-list values nor persons.
class HidingHost final : public CBInListEditingHost
{
public:
    // Keeps a reference to the window, which must outlive the host. The questions are passed on to
    // it, and only the two item tests say no first for a hidden name.
    HidingHost(CBLayoutWindowController& window, QStringList hidden) : m_window(window), m_hidden(std::move(hidden)) {}
    CBManagedObjectContext* editingContext() const override { return m_window.theDocument()->managedObjectContext(); }
    bool isACollectible(CBObject* object) const override { return m_window.isACollectible(object); }
    bool isLookupItem(CBObject* object) const override { return !hidden(object) && m_window.isLookupItem(object); }
    bool isPersonItem(CBObject* object) const override { return !hidden(object) && m_window.isPersonItem(object); }
    void updatePathToCollectible(QString& path, const QString& className) const override
    {
        m_window.updatePathToCollectible(path, className);
    }
    CBObject* currentSelectedCollectible() const override { return m_window.currentSelectedCollectible(); }

private:
    // Goes by the display name, so two objects of the same name are hidden together.
    bool hidden(CBObject* object) const
    {
        return m_hidden.contains(object->valueForKey(QStringLiteral("DisplayName")).toString());
    }
    CBLayoutWindowController& m_window;
    QStringList m_hidden;
};

class CBInListEditingTest : public CBThreeAlbumWindowFixture
{
protected:
    // Opens a document with three albums and gives the list a column set with a column of each
    // kind the tests edit. The set is saved and made the current one before the table's columns
    // are rebuilt, so that the rebuilt table can show it.
    void SetUp() override
    {
        CBThreeAlbumWindowFixture::SetUp();
        albums = openThreeAlbums();
        ASSERT_EQ(albums.size(), 3);
        // The tests edit the middle album, so a value that lands in the first or the last row by
        // mistake can be told apart.
        kindOfGreen = dynamic_cast<CBAlbum*>(albums[1]);
        ASSERT_TRUE(kindOfGreen);
        // The list's columns: text, pick lists, a year, a switch and the rating.
        auto set = CBTableColumnSet::newColumnSet();
        set->setColumnSetName(QStringLiteral("Editing"));
        set->setColumnSetType(1);
        for (const char* key : {"Title", "Artist", "ReleaseYear", "Format", "Genre", "Live", "Rating"})
            set->addColumn(CBTableColumn::tableColumnWithKey(QString::fromLatin1(key), true, true));
        set->saveSetInDocument(document);
        document->setApplicationPreference(set->UUID(), delegate.preferencesCurrentColumnSet());
        // The columns already in the table are taken out first, so that only those of the new set
        // remain.
        window->removeAllColumnsFromListTable();
        window->addColumnsToListTable();
    }

    // Selects through the tree controller and asserts that the window reports the same object,
    // because the editing calls that follow act on the window's selection.
    void select(CBObject* object)
    {
        window->itemsTreeController()->setSelectedObjects({object});
        ASSERT_EQ(window->selectedItems(), QList<CBObject*>{object});
    }

    // Looks the position up by key, so the tests do not depend on the order of the columns. A
    // missing key fails with its name and still returns -1.
    int columnOf(const QString& key) const
    {
        const int index = int(window->listColumnKeys().indexOf(key));
        EXPECT_GE(index, 0) << key.toStdString();
        return index;
    }

    // All three albums selected, and one album's cell the list's current index, as F2 finds it:
    // the current row need not be the last selected one. The cell, invalid when it is not shown.
    QModelIndex currentCellInSelectionOfAll(CBObject* album, const QString& column)
    {
        window->itemsTreeController()->setSelectedObjects(albums);
        runFollowUpSteps();
        EXPECT_EQ(window->selectedItems().size(), 3);
        const QModelIndex row = window->listModel()->indexForIndexPath(window->itemsTreeController()->indexPathForObject(album));
        const QModelIndex cell = row.siblingAtColumn(columnOf(column));
        // NoUpdate moves the current index and leaves the selection of three rows as it is. The
        // default way of setting the index could reduce the selection to one row.
        window->getListTableView()->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
        return cell;
    }

    // Yields null when the object is not of the class P, so the entity name and the template
    // argument have to belong together.
    template <class P>
    P* person(const char* entity, const QString& name)
    {
        return dynamic_cast<P*>(CBItem::objectWithEntityName(QString::fromLatin1(entity), QStringLiteral("DisplayName"), name, context()));
    }

    // A credit is the link between album and person and carries the role and the rank. One person
    // can therefore hold several credits on one album, as George does below as producer and
    // engineer.
    CBCredit* credit(CBAlbum* album, const QString& name, int roleID, int rank)
    {
        auto* c = insert<CBCredit>("Credit");
        c->setCreditPerson(person<CBCreditPerson>("CreditPerson", name));
        c->setRoleID(roleID);
        c->setRank(rank);
        album->addObject(QStringLiteral("Credits"), c);
        return c;
    }

    // The instrument belongs to this link and not to the person, so replacing the link would lose
    // it.
    CBMusician* musician(CBAlbum* album, const QString& name, const QString& instrument, int rank)
    {
        auto* m = insert<CBMusician>("Musician");
        m->setMusicianPerson(person<CBMusicianPerson>("MusicianPerson", name));
        m->setInstrument(dynamic_cast<CBInstrument*>(
            CBItem::objectWithEntityName(QStringLiteral("Instrument"), QStringLiteral("DisplayName"), instrument, context())));
        m->setRank(rank);
        album->addObject(QStringLiteral("Musicians"), m);
        return m;
    }

    // Makes a new object on each call, even for a name that exists already. The test with two
    // genres called "Jazz" relies on this.
    CBManagedObject* value(const char* entity, const QString& name)
    {
        return CBItem::newObjectWithEntityName(QString::fromLatin1(entity), name, context());
    }

    // The ticks a person gives the check-box popup, then OK (or Cancel).
    void answerCheckboxes(const QMap<QString, bool>& ticks, bool commit = true)
    {
        // The function runs later, when the popup opens, so the ticks and the choice of button are
        // captured by value. Only `this` is shared, to hand back the title and the rows seen.
        CBModalRunner::shared().answerWindow([ticks, commit, this](QWidget* shown) {
            shownTitle = shown->windowTitle();
            auto* table = shown->findChild<QTableWidget*>(QStringLiteral("tableView"));
            EXPECT_TRUE(table);
            shownRows.clear();
            // The expectation above does not stop the function, so the loop tests the pointer
            // again before it uses the table.
            for (int row = 0; table && row < table->rowCount(); ++row) {
                QTableWidgetItem* item = table->item(row, 0);
                // Stored before the tick is changed, so `shownRows` holds what the popup offered
                // and not what the test made of it.
                shownRows.insert(item->text(), item->checkState() == Qt::Checked);
                if (ticks.contains(item->text()))
                    item->setCheckState(ticks.value(item->text()) ? Qt::Checked : Qt::Unchecked);
            }
            // OK and Cancel take the same route through the popup's own buttons, so its real click
            // handling runs in both cases.
            if (auto* button = shown->findChild<QAbstractButton*>(commit ? QStringLiteral("okButton") : QStringLiteral("cancelButton")))
                button->click();
            return CBModalResponseClosed;
        });
    }

    // Runs the check-box popup of the column on the selected album.
    void runCheckboxPopup(const QString& columnKey)
    {
        // The popup is told its column through `editedColumnMetadata`, which the test sets by hand
        // in place of a click on a cell. The mode is switched on first, and the popover must be
        // closed again when the call returns.
        window->setEditingListMode(1);
        window->inListEditing().editedColumnMetadata = CBInListEditing::metadataForKey(columnKey);
        window->runCheckboxTablePanel();
        EXPECT_FALSE(window->isPopoverOpen());
    }

    // Lists name and rank of an album's credits in ascending rank. A role of 0 takes the credits
    // of every role, another number only those with that role.
    static QList<std::pair<QString, int>> creditsByRank(CBAlbum* album, int roleID)
    {
        QList<CBManagedObject*> roles = album->objectsForKey(QStringLiteral("Credits"));
        // The relation's own order is not relied on, so the credits are sorted by rank before
        // names are compared.
        std::sort(roles.begin(), roles.end(), [](CBManagedObject* a, CBManagedObject* b) {
            return a->valueForKey(QStringLiteral("Rank")).toInt() < b->valueForKey(QStringLiteral("Rank")).toInt();
        });
        QList<std::pair<QString, int>> out;
        for (CBManagedObject* role : roles)
            if (roleID == 0 || role->valueForKey(QStringLiteral("RoleID")).toInt() == roleID)
                out.append({role->valueForKeyPath(QStringLiteral("CreditPerson.DisplayName")).toString(),
                            role->valueForKey(QStringLiteral("Rank")).toInt()});
        return out;
    }

    QList<CBObject*> albums;
    CBAlbum* kindOfGreen = nullptr;
    // Title and rows of the last popup answered through `answerCheckboxes`, each row mapped to its
    // first tick state.
    QString shownTitle;
    QMap<QString, bool> shownRows;
};

// Follows the mode through the button, the list and the window together. Switching off is also the
// moment of saving, which the changed title makes visible.
TEST_F(CBInListEditingTest, TheToggleSwitchesOnceAndLeavingSavesAndKeepsTheSelection)
{
    select(kindOfGreen);
    CBOutlineMainList* list = window->getListTableView();
    // Found by object name below the real window, so the test clicks the same button a person
    // would.
    QPushButton* toggle = window->window()->findChild<QPushButton*>(QStringLiteral("editInListButton"));
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->text(), QStringLiteral("Edit in List"));

    toggle->click();
    EXPECT_EQ(window->editingListMode(), 1);
    EXPECT_EQ(list->editingListMode(), 1);
    EXPECT_EQ(toggle->text(), QStringLiteral("Editing..."));
    EXPECT_NE(list->editTriggers(), QAbstractItemView::NoEditTriggers);

    // An unsaved change stays unsaved: switching on again does nothing, not even the save of
    // switching off.
    kindOfGreen->setTitle(QStringLiteral("Kind of Blue"));
    // The mode is already 1. If this call ran the switching code again, the title changed above
    // would be saved and the next line would fail.
    window->setEditingListMode(1);
    EXPECT_TRUE(context()->hasChanges());
    EXPECT_EQ(toggle->text(), QStringLiteral("Editing..."));

    // Leaving the mode saves, so both the context and the document must report no pending change
    // afterwards.
    toggle->click();
    EXPECT_EQ(window->editingListMode(), 0);
    EXPECT_EQ(list->editingListMode(), 0);
    EXPECT_EQ(toggle->text(), QStringLiteral("Edit in List"));
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(context()->hasChanges());
    EXPECT_FALSE(document->isDocumentEdited());
    // Steps the window has put off run here, and the selection is checked only after them, since
    // they could still change it.
    runFollowUpSteps();
    EXPECT_EQ(window->selectedItems(), QList<CBObject*>{kindOfGreen});

    // The document ends the mode before its own edit; the source-name check sees the selector.
    toggle->click();
    ASSERT_TRUE(window->respondsToSelector(QStringLiteral("toggleEditModeButton:")));
    // Read by key and not by method, together with the selector the way another object reaches the
    // mode without knowing the window's class.
    EXPECT_EQ(window->valueForKey(QStringLiteral("editInListState")).toInt(), 1);
    window->performSelector(QStringLiteral("toggleEditModeButton:"), {QVariant()});
    EXPECT_EQ(window->editingListMode(), 0);
    EXPECT_EQ(toggle->text(), QStringLiteral("Edit in List"));
}

// A menu command leaves the mode while a cell's editor still holds typed text (a menu takes no
// focus): the text is stored and saved with the rest.
TEST_F(CBInListEditingTest, LeavingTheModeWithACellOpenKeepsWhatWasTyped)
{
    // Runs both ways out of the mode with an editor still open: the toggle's selector and the
    // removal of the columns. In both, the typed year has to be in the album and saved.
    window->setSelectedItemView(0);
    window->window()->show();
    CBOutlineMainList* list = window->getListTableView();
    const std::function<void()> leaves[] = {
        [this] { window->performSelector(QStringLiteral("toggleEditModeButton:"), {QVariant()}); },
        [this] { window->removeAllColumnsFromListTable(); },
    };
    int n = 0;
    for (const auto& leave : leaves) {
        // A different year in each round, 1959 and then 1960, so the second round cannot pass on
        // the value left by the first.
        const QString typed = QString::number(1958 + ++n);
        select(kindOfGreen);
        window->setEditingListMode(1);
        window->window()->activateWindow();
        // As patient as the other waits: a loaded machine may take its time.
        ASSERT_TRUE(processEventsUntil([this] { return window->window()->isActiveWindow(); }));
        const QModelIndex row = window->listModel()->indexForIndexPath(window->itemsTreeController()->indexPathForObject(kindOfGreen));
        // Opens the editor directly on the year cell of the selected album, without a click or a
        // key press.
        list->edit(row.siblingAtColumn(columnOf(QStringLiteral("ReleaseYear"))));
        QLineEdit* field = nullptr;
        // Editors that were closed can linger as hidden children until they are deleted, so only
        // the one that is not hidden counts as open.
        for (QLineEdit* open : list->viewport()->findChildren<QLineEdit*>())
            if (!open->isHidden())
                field = open;
        ASSERT_TRUE(field);
        // The focus has to be in the field, otherwise this would not be the case of a person
        // leaving in the middle of typing.
        ASSERT_TRUE(field->hasFocus());
        field->setText(typed);
        // Nothing has committed the text at this point; storing it is left entirely to the way out
        // of the mode.
        leave();
        runFollowUpSteps();
        EXPECT_EQ(window->editingListMode(), 0) << n;
        EXPECT_EQ(kindOfGreen->valueForKey(QStringLiteral("ReleaseYear")).toString(), typed) << n;
        EXPECT_FALSE(context()->hasChanges()) << n;
        // Removing the columns took the year column away, so it is put back for whatever round
        // follows.
        if (window->listColumnKeys().indexOf(QStringLiteral("ReleaseYear")) < 0)
            window->addColumnsToListTable();
    }
}

TEST_F(CBInListEditingTest, TheDocumentsAddFlowEndsTheModeFirst)
{
    select(kindOfGreen);
    window->setEditingListMode(1);
    kindOfGreen->setTitle(QStringLiteral("Kind of Blue"));
    // The add window opens once the mode has ended.
    int modeWhenShown = -1;
    // The mode is read from inside the modal run, the only moment that proves the order. The
    // starting value of -1 would survive if the window never opened.
    CBModalRunner::shared().answerWindow([&](QWidget*) {
        modeWhenShown = window->editingListMode();
        return CBModalResponseCancelled;
    });
    document->addItemsAutomatically(nullptr);
    EXPECT_EQ(modeWhenShown, 0);
    EXPECT_EQ(window->editingListMode(), 0);
    // The title changed before the add window was asked for has been saved, as leaving the mode
    // does.
    EXPECT_FALSE(context()->hasChanges());
}

// Sends typed text through the window as the list does. The rows share one album and build on each
// other, so their order matters.
TEST_F(CBInListEditingTest, AYearCellKeepsFourDigitsIgnoresLettersAndEmptiesOnNothing)
{
    select(kindOfGreen);
    window->setEditingListMode(1);
    const int year = columnOf(QStringLiteral("ReleaseYear"));
    struct Case
    {
        const char* typed;
        QVariant stored;
    };
    // "19591" is cut to its first four digits, and "late fifties" has no digits and leaves the
    // 1960 of the row before. An empty text is different from letters: it removes the value.
    const Case cases[] = {
        {"19591", QStringLiteral("1959")},
        {"1960", QStringLiteral("1960")},
        {"late fifties", QStringLiteral("1960")},
        {"", QVariant()},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(window->controlIsValidObject(year, QString::fromLatin1(c.typed)));
        EXPECT_EQ(kindOfGreen->valueForKey(QStringLiteral("ReleaseYear")).toString(), c.stored.toString()) << c.typed;
        // The text comparison cannot tell an empty string from no value, so whether the key is
        // empty is compared separately.
        EXPECT_EQ(CBIsNil(kindOfGreen->valueForKey(QStringLiteral("ReleaseYear"))), CBIsNil(c.stored)) << c.typed;
    }
    // Outside the mode typed text is not the window's to store.
    window->setEditingListMode(0);
    kindOfGreen->setValueForKey(QStringLiteral("1959"), QStringLiteral("ReleaseYear"));
    window->controlIsValidObject(year, QStringLiteral("2001"));
    EXPECT_EQ(kindOfGreen->valueForKey(QStringLiteral("ReleaseYear")).toString(), QStringLiteral("1959"));
}

// Asks which kind of editing belongs to a column and a row. The answer depends on the column's
// record and, as the track shows, on the object in the row.
TEST_F(CBInListEditingTest, WhichCellsMayBeEdited)
{
    CBInListEditing& editing = window->inListEditing();
    auto* track = insert<CBTrack>("Track");
    using Action = CBInListEditing::EditAction;
    struct Case
    {
        _CBTableColumnMetadata record;
        CBObject* row;
        Action action;
    };
    // The first two records have no kind and keys that say nothing, so only the header can make
    // "Title" editable as text and "Notes" not editable at all.
    const Case cases[] = {
        {column("A", "Title", {}, {}), kindOfGreen, Action::Text},
        {column("B", "Notes", {}, {}), kindOfGreen, Action::None},
        {CBInListEditing::metadataForKey(QStringLiteral("Title")), kindOfGreen, Action::Text},
        {CBInListEditing::metadataForKey(QStringLiteral("Genre")), kindOfGreen, Action::CheckboxPopup},
        {CBInListEditing::metadataForKey(QStringLiteral("ReleaseDate")), kindOfGreen, Action::DatePopup},
        {CBInListEditing::metadataForKey(QStringLiteral("Live")), kindOfGreen, Action::Switch},
        {CBInListEditing::metadataForKey(QStringLiteral("PurchasePrice")), kindOfGreen, Action::Text},
        {CBInListEditing::metadataForKey(QStringLiteral("Label")), kindOfGreen, Action::Text},
        // A track has no packaging of its own.
        {CBInListEditing::metadataForKey(QStringLiteral("Packaging")), track, Action::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(editing.editAction(c.record, c.row), c.action) << c.record.columnKey.toStdString();

    // The window answers only in the mode.
    const int title = columnOf(QStringLiteral("Title"));
    // The same cell that can be edited as text is refused here, because the window asks for the
    // mode before it asks about the column.
    EXPECT_FALSE(window->outlineViewShouldEditTableColumn(title, kindOfGreen));
    window->setEditingListMode(1);
    EXPECT_TRUE(window->outlineViewShouldEditTableColumn(title, kindOfGreen));
}

// Checks the colour as an answer by column, row and mode, and then how that answer becomes a
// QColor.
TEST_F(CBInListEditingTest, CellsAreBlackWhereTheyCanBeEditedAndGrayElsewhere)
{
    CBInListEditing& editing = window->inListEditing();
    auto* track = insert<CBTrack>("Track");
    auto folder = CBFolder::createFolder(context());
    using Color = CBInListEditing::CellColor;
    struct Case
    {
        const char* key;
        CBObject* row;
        bool editingMode;
        Color color;
    };
    // The first row is outside the mode and black. The later rows show gray for a column that is
    // not editable, and for one the row's object lacks, such as a track's packaging. A folder has
    // a colour of its own even in the mode.
    const Case cases[] = {
        {"Label", track, false, Color::Black},
        {"Title", kindOfGreen, true, Color::Black},
        {"ReleaseYear", kindOfGreen, true, Color::Black},
        {"ID", kindOfGreen, true, Color::Gray},
        {"Genre", kindOfGreen, true, Color::Black},
        {"Label", kindOfGreen, true, Color::Black},
        {"Packaging", track, true, Color::Gray},
        {"Label", track, true, Color::Black},
        {"CollectionStatus", kindOfGreen, true, Color::Black},
        {"Label", folder.get(), true, Color::Folder},
    };
    for (const Case& c : cases)
        EXPECT_EQ(editing.cellColor(CBInListEditing::metadataForKey(QString::fromLatin1(c.key)), c.row, c.editingMode), c.color)
            << c.key << " " << c.editingMode;
    EXPECT_EQ(CBInListEditing::colorFor(Color::Black), QColor(Qt::black));
    EXPECT_EQ(CBInListEditing::colorFor(Color::Gray), QColor(Qt::gray));
    // Unchanged gives an invalid QColor, which a caller can tell from a real black.
    EXPECT_FALSE(CBInListEditing::colorFor(Color::Unchanged).isValid());
}

// Commits text straight through the editing object, one column kind after another: plain text,
// pick list, status, price and person.
TEST_F(CBInListEditingTest, TypedTextIsStoredByTheColumnsKind)
{
    select(kindOfGreen);
    CBInListEditing& editing = window->inListEditing();
    // A line break is removed and not replaced by a space, so the two words run together in the
    // expected title.
    editing.commitText(CBInListEditing::metadataForKey(QStringLiteral("Title")), kindOfGreen, QStringLiteral("Kind of\nBlue"));
    EXPECT_EQ(kindOfGreen->Title(), QStringLiteral("Kind ofBlue"));
    editing.commitText(CBInListEditing::metadataForKey(QStringLiteral("Label")), kindOfGreen, QStringLiteral("Columbia\n"));
    EXPECT_EQ(kindOfGreen->valueForKeyPath(QStringLiteral("Label.DisplayName")).toString(), QStringLiteral("Columbia"));
    // Kept for the next check, which compares the objects and not just their names: a second
    // "Columbia" must not make a second label.
    CBObject* label = CBObjectFromVariant(kindOfGreen->valueForKey(QStringLiteral("Label")));
    // The same name finds the same value.
    editing.commitText(CBInListEditing::metadataForKey(QStringLiteral("Label")), albums[0], QStringLiteral("Columbia"));
    EXPECT_EQ(CBObjectFromVariant(albums[0]->valueForKey(QStringLiteral("Label"))), label);
    editing.commitText(CBInListEditing::metadataForKey(QStringLiteral("Label")), kindOfGreen, QString());
    // An empty text takes the album's link to the label away.
    EXPECT_TRUE(CBIsNil(kindOfGreen->valueForKey(QStringLiteral("Label"))));

    editing.commitText(CBInListEditing::metadataForKey(QStringLiteral("CollectionStatus")), kindOfGreen, QStringLiteral("For Sale"));
    // The status is stored as the position in its fixed list, counted from 0: Not In Collection,
    // Wanted, In Collection, For Sale, so "For Sale" is 3.
    EXPECT_EQ(kindOfGreen->valueForKey(QStringLiteral("CollectionStatus")).toInt(), 3);
    editing.commitText(CBInListEditing::metadataForKey(QStringLiteral("CollectionStatus")), kindOfGreen, QStringLiteral("Lost"));
    // "Lost" is not in the list, and the status keeps its 3 instead of falling back to 0 or to
    // nothing.
    EXPECT_EQ(kindOfGreen->valueForKey(QStringLiteral("CollectionStatus")).toInt(), 3);

    // The currency sign and the space are dropped before the number is read.
    editing.commitText(CBInListEditing::metadataForKey(QStringLiteral("PurchasePrice")), kindOfGreen, QStringLiteral("$ 12.5"));
    EXPECT_DOUBLE_EQ(kindOfGreen->valueForKey(QStringLiteral("PurchasePrice")).toDouble(), 12.5);

    // A person column finds the person and makes the role linking it to the album.
    editing.commitText(column("Lead", "Lead", Registry::comboPersonString(), "Artist,ArtistPerson"), kindOfGreen,
                       QStringLiteral("Miles Davis"));
    const QList<CBManagedObject*> artists = kindOfGreen->objectsForKey(QStringLiteral("Artists"));
    // Asserted before the first element is read. The entry is the role object between album and
    // person, and the checks after it follow both of its ends.
    ASSERT_EQ(artists.size(), 1);
    EXPECT_EQ(artists[0]->valueForKeyPath(QStringLiteral("ArtistPerson.DisplayName")).toString(), QStringLiteral("Miles Davis"));
    EXPECT_EQ(CBObjectFromVariant(artists[0]->valueForKey(QStringLiteral("Album"))), kindOfGreen);

    // A column that must not be left empty refuses a blank text only.
    const auto notEmpty = column("N", "N", Registry::simpleString(), Registry::notEmptyString());
    // Three spaces count as blank, while " x " may end the editing although it has spaces around
    // it.
    EXPECT_FALSE(CBInListEditing::textShouldEndEditing(notEmpty, QStringLiteral("   ")));
    EXPECT_TRUE(CBInListEditing::textShouldEndEditing(notEmpty, QStringLiteral(" x ")));
}

// Two columns pick from the one condition list: each cell's text goes to the relation that cell shows.
TEST_F(CBInListEditingTest, AConditionTypedInACellLandsInThatCellsRelation)
{
    select(kindOfGreen);
    CBInListEditing& editing = window->inListEditing();
    // Both relations point to objects of the same entity, so only the column can say which of them
    // a typed text is meant for.
    kindOfGreen->setValueForKey(CBVariant(value("Condition", QStringLiteral("Worn"))), QStringLiteral("Condition"));
    kindOfGreen->setValueForKey(CBVariant(value("Condition", QStringLiteral("Good"))), QStringLiteral("MediaCondition"));
    struct Case
    {
        const char* column;
        const char* typed;
        const char* condition;
        const char* mediaCondition;
    };
    // The rows run in order on one album, and each row states both relations. After "Mint" goes to
    // the media, "Fair" may change only the other one, and emptying one must leave the other
    // filled.
    const Case cases[] = {
        {"MediaCondition", "Mint", "Worn", "Mint"},
        {"Condition", "Fair", "Fair", "Mint"},
        {"MediaCondition", "", "Fair", ""},
        {"Condition", "", "", ""},
    };
    for (const Case& c : cases) {
        editing.commitText(CBInListEditing::metadataForKey(QString::fromLatin1(c.column)), kindOfGreen, QString::fromLatin1(c.typed));
        // With the relation emptied the key path ends in no value, whose text is empty, so the
        // same comparison covers set and cleared.
        EXPECT_EQ(kindOfGreen->valueForKeyPath(QStringLiteral("Condition.DisplayName")).toString(), QString::fromLatin1(c.condition))
            << c.column << " " << c.typed;
        EXPECT_EQ(kindOfGreen->valueForKeyPath(QStringLiteral("MediaCondition.DisplayName")).toString(),
                  QString::fromLatin1(c.mediaCondition))
            << c.column << " " << c.typed;
    }
}

TEST_F(CBInListEditingTest, CompletionsPutTheTypedTextFirstAndListEveryValueOnce)
{
    for (const char* name : {"LP", "CD", "Cassette", "SACD"})
        value("Format", QString::fromLatin1(name));
    CBInListEditing& editing = window->inListEditing();
    const _CBTableColumnMetadata format = CBInListEditing::metadataForKey(QStringLiteral("Format"));
    // Without typed text the list is the plain sorted one, which serves below as the measure for
    // the lists with text. It may hold more than the four names added here.
    QStringList all = editing.completions(format, QString());
    ASSERT_GE(all.size(), 4);
    QStringList sorted = all;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(all, sorted);
    // "LP" is in the list and "Vinyl" is not. The known name moves from its sorted place to the
    // front, the unknown one is added there, and the rest keeps its order in both cases.
    for (const char* typed : {"LP", "Vinyl"}) {
        const QStringList list = editing.completions(format, QString::fromLatin1(typed));
        EXPECT_EQ(list.first(), QString::fromLatin1(typed));
        EXPECT_EQ(list.count(QString::fromLatin1(typed)), 1);
        QStringList rest = all;
        rest.removeAll(QString::fromLatin1(typed));
        EXPECT_EQ(list.mid(1), rest) << typed;
    }

    // The status names come in the order of their stored numbers and not sorted, since the
    // position is what gets saved.
    EXPECT_EQ(editing.completions(CBInListEditing::metadataForKey(QStringLiteral("CollectionStatus")), QString()),
              (QStringList{"Not In Collection", "Wanted", "In Collection", "For Sale", "On Order"}));
    const QStringList years = editing.completions(CBInListEditing::metadataForKey(QStringLiteral("ReleaseYear")), QString());
    // From 2020 down to 1900 with both ends included: 2020 - 1900 + 1 = 121.
    ASSERT_EQ(years.size(), 121);
    EXPECT_EQ(years.first(), QStringLiteral("2020"));
    EXPECT_EQ(years.last(), QStringLiteral("1900"));
    // The notes column has no completions, and not even the typed text is offered for it.
    EXPECT_TRUE(editing.completions(CBInListEditing::metadataForKey(QStringLiteral("Notes")), QStringLiteral("x")).isEmpty());

    // Through the window: only in the mode.
    const int column = columnOf(QStringLiteral("Format"));
    EXPECT_TRUE(window->completionsForColumn(column, QStringLiteral("LP")).isEmpty());
    window->setEditingListMode(1);
    EXPECT_EQ(window->completionsForColumn(column, QStringLiteral("LP")).value(0), QStringLiteral("LP"));
}

// One person can hold two credits, so the popup for engineers must touch engineer credits only.
// The test also shows how ranks are handed out to new credits and closed up afterwards.
TEST_F(CBInListEditingTest, UntickingAnEngineerRemovesOnlyHisEngineerCreditAndNewOnesRankAfterTheHighest)
{
    // The role numbers come from the product's delegate by role name; the test needs both roles to
    // exist.
    const int engineer = *delegate.roleIDForRole(QStringLiteral("dfEngineer"));
    const int producer = *delegate.roleIDForRole(QStringLiteral("dfProducer"));
    CBCredit* geoff = credit(kindOfGreen, QStringLiteral("Geoff"), engineer, 1);
    CBCredit* georgeProducer = credit(kindOfGreen, QStringLiteral("George"), producer, 2);
    credit(kindOfGreen, QStringLiteral("George"), engineer, 3);
    // The ranks used are 1, 2, 3 and 5. The gap before 5 tells a rank placed after the highest
    // from one taken from the number of credits.
    CBCredit* alan = credit(kindOfGreen, QStringLiteral("Alan"), engineer, 5);
    // Ken exists as a person without a credit on this album, so the popup has a row for him to
    // tick.
    person<CBCreditPerson>("CreditPerson", QStringLiteral("Ken"));
    // Another album's engineer is not ticked here.
    credit(dynamic_cast<CBAlbum*>(albums[0]), QStringLiteral("Ken"), engineer, 0);
    select(kindOfGreen);

    ScriptedRun run;
    // Only George and Ken are touched. Alan and Geoff keep the ticks the popup gave them and must
    // come through unchanged.
    answerCheckboxes({{QStringLiteral("George"), false}, {QStringLiteral("Ken"), true}});
    runCheckboxPopup(QStringLiteral("Engineer"));

    EXPECT_EQ(shownTitle, QStringLiteral("Engineer"));
    // The ticks come from this album alone: Ken is an engineer on another album and still starts
    // unticked.
    EXPECT_EQ(shownRows, (QMap<QString, bool>{{"Alan", true}, {"Geoff", true}, {"George", true}, {"Ken", false}}));
    const QList<CBManagedObject*> credits = kindOfGreen->objectsForKey(QStringLiteral("Credits"));
    // Compares the objects, so a credit that was deleted and made again under the same name would
    // fail.
    EXPECT_TRUE(credits.contains(geoff));
    EXPECT_TRUE(credits.contains(alan));
    EXPECT_TRUE(credits.contains(georgeProducer));
    // Ken after the highest (Alan's 5), then all renumbered from 0 in that order.
    EXPECT_EQ(creditsByRank(kindOfGreen, 0),
              (QList<std::pair<QString, int>>{{"Geoff", 0}, {"George", 1}, {"Alan", 2}, {"Ken", 3}}));
    // George's producer credit stays. It moved from rank 2 to 1 only because Geoff, ahead of him,
    // was renumbered to 0.
    EXPECT_EQ(creditsByRank(kindOfGreen, producer), (QList<std::pair<QString, int>>{{"George", 1}}));
    // Four credits before, one removed and one added, so four again; the removed engineer credit
    // is no longer in the relation.
    EXPECT_EQ(kindOfGreen->valueForKey(QStringLiteral("Credits")).toList().size(), 4);
}

// Runs the popup twice on the same album, first with Cancel and then with OK. The first run must
// leave the very same links in place for the second.
TEST_F(CBInListEditingTest, ATickedMusicianKeepsHisInstrumentAndCancelChangesNothing)
{
    CBMusician* miles = musician(kindOfGreen, QStringLiteral("Miles Davis"), QStringLiteral("Trumpet"), 0);
    CBMusician* bill = musician(kindOfGreen, QStringLiteral("Bill Evans"), QStringLiteral("Piano"), 1);
    person<CBMusicianPerson>("MusicianPerson", QStringLiteral("Paul Chambers"));
    select(kindOfGreen);
    ScriptedRun run;

    // A tick is taken away before Cancel is clicked, so there is a change that has to be
    // discarded.
    answerCheckboxes({{QStringLiteral("Miles Davis"), false}}, false);
    runCheckboxPopup(QStringLiteral("Musician"));
    EXPECT_EQ(kindOfGreen->objectsForKey(QStringLiteral("Musicians")), (QList<CBManagedObject*>{miles, bill}));

    answerCheckboxes({{QStringLiteral("Paul Chambers"), true}});
    runCheckboxPopup(QStringLiteral("Musician"));
    const QList<CBManagedObject*> musicians = kindOfGreen->objectsForKey(QStringLiteral("Musicians"));
    ASSERT_EQ(musicians.size(), 3);
    EXPECT_TRUE(musicians.contains(miles));
    EXPECT_TRUE(musicians.contains(bill));
    // The instrument hangs on the link between album and person. Links rebuilt from the ticked
    // names would have lost it.
    EXPECT_EQ(miles->valueForKeyPath(QStringLiteral("Instrument.DisplayName")).toString(), QStringLiteral("Trumpet"));
    EXPECT_EQ(bill->valueForKeyPath(QStringLiteral("Instrument.DisplayName")).toString(), QStringLiteral("Piano"));
    EXPECT_EQ(miles->Rank(), 0);
    EXPECT_EQ(bill->Rank(), 1);
    for (CBManagedObject* m : musicians)
        if (m != miles && m != bill) {
            EXPECT_EQ(m->valueForKeyPath(QStringLiteral("MusicianPerson.DisplayName")).toString(), QStringLiteral("Paul Chambers"));
            // The two kept musicians have the ranks 0 and 1, so the added one follows with 2.
            EXPECT_EQ(m->valueForKey(QStringLiteral("Rank")).toInt(), 2);
        }
}

// The popup works with names while the album links objects. The two halves test the places where
// name and object can drift apart: a name used twice, and a value that has no row.
TEST_F(CBInListEditingTest, TwoValuesOfOneNameAndAValueWithoutARowLinkTheRightValues)
{
    // Genres: a name twice; the first of the two is the one listed.
    CBManagedObject* blues = value("Genre", QStringLiteral("Blues"));
    CBManagedObject* jazz = value("Genre", QStringLiteral("Jazz"));
    value("Genre", QStringLiteral("Jazz"));
    CBManagedObject* rock = value("Genre", QStringLiteral("Rock"));
    kindOfGreen->addObject(QStringLiteral("Genres"), blues);
    select(kindOfGreen);
    CBInListEditing& editing = window->inListEditing();
    const _CBTableColumnMetadata genre = CBInListEditing::metadataForKey(QStringLiteral("Genre"));
    // The check list maps a name to its tick, so the two genres called "Jazz" share one row.
    CBInListEditing::CheckList list = editing.loadCheckList(genre, kindOfGreen);
    EXPECT_EQ(list.dataSource.value(QStringLiteral("Blues")), true);
    EXPECT_EQ(list.dataSource.value(QStringLiteral("Jazz")), false);
    editing.commitCheckList(list, kindOfGreen, {{"Blues", false}, {"Jazz", true}, {"Rock", true}});
    QList<CBManagedObject*> genres = kindOfGreen->objectsForKey(QStringLiteral("Genres"));
    // Both lists are sorted by address, because the order within the relation does not matter
    // here, only which objects are linked.
    std::sort(genres.begin(), genres.end());
    QList<CBManagedObject*> expected{jazz, rock};
    std::sort(expected.begin(), expected.end());
    // The first "Jazz" is expected by identity; linking its namesake would look the same in the
    // list but fail here.
    EXPECT_EQ(genres, expected);

    // Artists: one value the product lists under no row; the others keep their own names.
    auto* ann = person<CBArtistPerson>("ArtistPerson", QStringLiteral("Ann"));
    person<CBArtistPerson>("ArtistPerson", QStringLiteral("Bob"));
    auto* cy = person<CBArtistPerson>("ArtistPerson", QStringLiteral("Cy"));
    // Declared before the editing object that uses it, so that it is also destroyed after it.
    HidingHost host(*window, {QStringLiteral("Bob")});
    CBInListEditing hiding(host);
    const _CBTableColumnMetadata artist = CBInListEditing::metadataForKey(QStringLiteral("Artist"));
    list = hiding.loadCheckList(artist, kindOfGreen);
    EXPECT_FALSE(list.dataSource.contains(QStringLiteral("Bob")));
    // Bob lies between the two ticked names. If rows were matched to persons by position, leaving
    // him out would shift Cy's row onto another person.
    hiding.commitCheckList(list, kindOfGreen, {{"Ann", true}, {"Cy", true}});
    QList<CBObject*> persons;
    for (CBManagedObject* role : kindOfGreen->objectsForKey(QStringLiteral("Artists")))
        persons.append(CBObjectFromVariant(role->valueForKey(QStringLiteral("ArtistPerson"))));
    // Two persons and no third: ticking Ann and Cy must not bring in the hidden Bob.
    EXPECT_EQ(persons.size(), 2);
    EXPECT_TRUE(persons.contains(ann));
    EXPECT_TRUE(persons.contains(cy));
}

// A check list the user has defined keeps its choice twice, as a joined text and as links to the
// lookup items. Both are checked after one commit.
TEST_F(CBInListEditingTest, AUserCheckListStoresTheTickedNamesAscending)
{
    CBDocumentState* state = CBDocumentState::of(context());
    ASSERT_TRUE(state);
    CBUserDefinedField* places = state->addUserDefinedField(CBUserDefinedField::generateMetaKey(context()), QStringLiteral("Places"),
                                                            CBUserDefinedField::TypeCheckList, QStringLiteral("1;8"), 0, context());
    ASSERT_TRUE(places);
    QMap<QString, CBUserDefinedLookupItem*> items;
    for (const char* name : {"Studio", "Home", "Away"}) {
        auto* item = dynamic_cast<CBUserDefinedLookupItem*>(value("UserDefinedLookupItem", QString::fromLatin1(name)));
        ASSERT_TRUE(item);
        // Ties the item to this field by the field's key, the same key the record and the stored
        // value are found by.
        item->setFieldMetaKey(places->MetaKey());
        items.insert(QString::fromLatin1(name), item);
    }
    CBInListEditing& editing = window->inListEditing();
    const _CBTableColumnMetadata record = CBInListEditing::metadataForKey(places->MetaKey());
    // Asserted first, because the check list below is loaded on the strength of this kind.
    ASSERT_EQ(record.editableInList, Registry::multipleComboString());
    const CBInListEditing::CheckList list = editing.loadCheckList(record, kindOfGreen);
    EXPECT_EQ(list.dataSource.keys(), (QStringList{"Away", "Home", "Studio"}));
    editing.commitCheckList(list, kindOfGreen, {{"Studio", true}, {"Home", true}, {"Away", false}});
    CBUserDefinedValue* stored = kindOfGreen->getUserDefinedValueForMetaKey(places->MetaKey());
    ASSERT_TRUE(stored);
    // The names are joined in ascending order whatever the order of creation, where Studio came
    // before Home. "Away" was not ticked and is absent.
    EXPECT_EQ(kindOfGreen->valueForKey(places->MetaKey() + QStringLiteral("xUDFxstring")).toString(), QStringLiteral("Home;Studio"));
    QStringList linked;
    for (CBUserDefinedLookupItem* item : kindOfGreen->userLookupItemsForMetaKey(places->MetaKey()))
        linked.append(item->valueForKey(QStringLiteral("DisplayName")).toString());
    // Sorted before comparing, since the order of the links is not part of what is tested.
    linked.sort();
    EXPECT_EQ(linked, (QStringList{"Home", "Studio"}));
}

// A release date is spread over three keys for day, month and year. The calendar has to gather
// them when it opens, write them back on OK and remove them on Clear.
TEST_F(CBInListEditingTest, TheCalendarStoresADateAndClearEmptiesTheThreeKeys)
{
    kindOfGreen->setValueForKey(QStringLiteral("17"), QStringLiteral("ReleaseDay"));
    kindOfGreen->setValueForKey(QStringLiteral("8"), QStringLiteral("ReleaseMonth"));
    kindOfGreen->setValueForKey(QStringLiteral("1959"), QStringLiteral("ReleaseYear"));
    select(kindOfGreen);
    window->setEditingListMode(1);
    window->inListEditing().editedColumnMetadata = CBInListEditing::metadataForKey(QStringLiteral("ReleaseDate"));
    ScriptedRun run;

    QDate shown;
    // The function runs inside the modal call: it notes the date the calendar opened with, picks
    // another and clicks OK. `shown` is captured by reference and outlives the run.
    CBModalRunner::shared().answerWindow([&shown](QWidget* popup) {
        auto* calendar = popup->findChild<QCalendarWidget*>(QStringLiteral("calendar"));
        shown = calendar ? calendar->selectedDate() : QDate();
        if (calendar)
            calendar->setSelectedDate(QDate(1960, 3, 2));
        popup->findChild<QAbstractButton*>(QStringLiteral("okButton"))->click();
        return CBModalResponseClosed;
    });
    window->runDatePanel();
    EXPECT_EQ(shown, QDate(1959, 8, 17));
    // Day and month are stored as plain numbers in text form, "2" and "3", without leading zeros.
    EXPECT_EQ(kindOfGreen->valueForKey(QStringLiteral("ReleaseDay")).toString(), QStringLiteral("2"));
    EXPECT_EQ(kindOfGreen->valueForKey(QStringLiteral("ReleaseMonth")).toString(), QStringLiteral("3"));
    EXPECT_EQ(kindOfGreen->valueForKey(QStringLiteral("ReleaseYear")).toString(), QStringLiteral("1960"));

    CBModalRunner::shared().answerWindow([](QWidget* popup) {
        popup->findChild<QAbstractButton*>(QStringLiteral("clearButton"))->click();
        return CBModalResponseClosed;
    });
    window->runDatePanel();
    // The keys must hold no value at all, which is more than an empty text or a 0.
    for (const char* key : {"ReleaseDay", "ReleaseMonth", "ReleaseYear"})
        EXPECT_TRUE(CBIsNil(kindOfGreen->valueForKey(QString::fromLatin1(key)))) << key;
}

// A user date field keeps its date in one value: the calendar shows it, OK stores day, month and
// year, Clear removes the value.
TEST_F(CBInListEditingTest, TheCalendarOfAUserDateFieldStoresAndClearsItsValue)
{
    // The field is added through the document's state, and the key generated for it then leads to
    // both the column record and the stored value.
    CBDocumentState* state = CBDocumentState::of(context());
    ASSERT_TRUE(state);
    CBUserDefinedField* bought = state->addUserDefinedField(CBUserDefinedField::generateMetaKey(context()), QStringLiteral("Bought"),
                                                            CBUserDefinedField::TypeDate, QStringLiteral("1;8"), 0, context());
    ASSERT_TRUE(bought);
    select(kindOfGreen);
    window->setEditingListMode(1);
    window->inListEditing().editedColumnMetadata = CBInListEditing::metadataForKey(bought->MetaKey());
    ScriptedRun run;

    // Queues an answer that reports the date shown and picks a new one. It keeps the pointer
    // `shown` until the popup runs, so the target must still exist at that time.
    const auto pick = [](const QDate& date, QDate* shown) {
        CBModalRunner::shared().answerWindow([date, shown](QWidget* popup) {
            auto* calendar = popup->findChild<QCalendarWidget*>(QStringLiteral("calendar"));
            *shown = calendar ? calendar->selectedDate() : QDate();
            if (calendar)
                calendar->setSelectedDate(date);
            popup->findChild<QAbstractButton*>(QStringLiteral("okButton"))->click();
            return CBModalResponseClosed;
        });
    };
    // Returns three empty texts when the album has no value for the field, so a missing value
    // fails the comparison and is not read.
    const auto storedParts = [&] {
        QString day, month, year;
        if (CBUserDefinedValue* value = kindOfGreen->getUserDefinedValueForMetaKey(bought->MetaKey()))
            value->getDateStringParts(day, month, year);
        return QStringList{day, month, year};
    };

    QDate shown;
    pick(QDate(1999, 12, 31), &shown);
    window->runDatePanel();
    EXPECT_EQ(storedParts(), (QStringList{"31", "12", "1999"}));

    // Opened again, the calendar shows the stored date; a new pick replaces it.
    pick(QDate(2004, 2, 29), &shown);
    window->runDatePanel();
    // The first run's date comes back as the calendar's starting point, which shows that it was
    // read from the stored value.
    EXPECT_EQ(shown, QDate(1999, 12, 31));
    EXPECT_EQ(storedParts(), (QStringList{"29", "2", "2004"}));

    CBModalRunner::shared().answerWindow([](QWidget* popup) {
        popup->findChild<QAbstractButton*>(QStringLiteral("clearButton"))->click();
        return CBModalResponseClosed;
    });
    window->runDatePanel();
    // Clear removes the value object itself, where the release date above only has its three keys
    // emptied.
    EXPECT_EQ(kindOfGreen->getUserDefinedValueForMetaKey(bought->MetaKey()), nullptr);
}

// Opens cells through the list's own edit call, so the way from the list to an editor or a popup
// is tested as a whole, outside the mode and in it.
TEST_F(CBInListEditingTest, TheListsCellsOpenTheirEditorsAndPopupsOnlyInTheMode)
{
    kindOfGreen->setValueForKey(QStringLiteral("1959"), QStringLiteral("ReleaseYear"));
    select(kindOfGreen);
    CBOutlineMainList* list = window->getListTableView();
    const CBIndexPath path = window->itemsTreeController()->indexPathForObject(kindOfGreen);
    const QModelIndex year = window->listModel()->indexForIndexPath(path).siblingAtColumn(columnOf(QStringLiteral("ReleaseYear")));
    ASSERT_TRUE(year.isValid());
    list->edit(year);
    // The same index is tried again further down with the mode on, so the missing editor here is
    // due to the mode and not to the cell.
    EXPECT_FALSE(list->viewport()->findChild<CBAutocompleteTextField*>());

    window->setEditingListMode(1);
    list->edit(year);
    auto* field = list->viewport()->findChild<CBAutocompleteTextField*>();
    ASSERT_TRUE(field);
    ASSERT_TRUE(field->completionList());
    auto* completions = field->completionList()->model();
    // The current 1959 leads the list and is taken out of its old place, so the count stays at 121
    // and does not grow to 122.
    ASSERT_EQ(completions->rowCount(), 121);
    EXPECT_EQ(completions->index(0, 0).data().toString(), QStringLiteral("1959"));
    field->setText(QStringLiteral("19611"));
    // The slot is protected in QAbstractItemView, so it is called by name through the meta-object
    // system. This is the path an editor takes when it commits its text.
    QMetaObject::invokeMethod(list, "commitData", Q_ARG(QWidget*, field));
    EXPECT_EQ(kindOfGreen->valueForKey(QStringLiteral("ReleaseYear")).toString(), QStringLiteral("1961"));
    // Closes the year's editor before the genre cell is tried.
    QMetaObject::invokeMethod(list, "closeEditor", Q_ARG(QWidget*, field), Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));

    // A genre cell opens no editor: its popup runs once the click is done.
    const QModelIndex genre = year.siblingAtColumn(columnOf(QStringLiteral("Genre")));
    ScriptedRun run;
    bool shown = false;
    CBModalRunner::shared().answerWindow([&shown](QWidget* popup) {
        shown = popup->findChild<QTableWidget*>(QStringLiteral("tableView")) != nullptr;
        popup->findChild<QAbstractButton*>(QStringLiteral("cancelButton"))->click();
        return CBModalResponseClosed;
    });
    // Editors closed earlier may still be children of the viewport, so the number before and after
    // is compared instead of expecting none.
    const qsizetype editors = list->viewport()->findChildren<QLineEdit*>().size();
    list->edit(genre);
    EXPECT_EQ(list->viewport()->findChildren<QLineEdit*>().size(), editors);
    // The popup does not run inside `edit`, so events are processed until the queued answer has
    // been used.
    processEventsUntil([&shown] { return shown; });
    EXPECT_TRUE(shown);
    // Waits for the popup to finish as well, so that it is gone before the script's closing check
    // and the end of `shown`.
    processEventsUntil([this] { return !window->isPopoverOpen(); });
}

// F2 edits the current row, which in a selection of several rows need not be the last selected one.
TEST_F(CBInListEditingTest, TextTypedIntoACellOfASelectionOfSeveralGoesToThatCellsRow)
{
    // Each case edits one row of a selection of three and watches another: the edited album must
    // change and the last one must not.
    window->setSelectedItemView(0);
    CBOutlineMainList* list = window->getListTableView();
    window->setEditingListMode(1);
    struct Case
    {
        int current;
        const char* column;
        const char* typed;
        const char* keyPath;
    };
    const Case cases[] = {
        {0, "ReleaseYear", "1959", "ReleaseYear"},
        {1, "Format", "LP", "Format.DisplayName"},
    };
    for (const Case& c : cases) {
        CBObject* edited = albums[c.current];
        ASSERT_TRUE(currentCellInSelectionOfAll(edited, QString::fromLatin1(c.column)).isValid());
        // The key goes to the list itself, so the list has to find the cell from its current index
        // as it does for a person.
        QTest::keyClick(list, Qt::Key_F2);
        // Closed editors linger hidden until deleted: the open one is the one not hidden.
        QLineEdit* field = nullptr;
        for (QLineEdit* open : list->viewport()->findChildren<QLineEdit*>())
            if (!open->isHidden())
                field = open;
        ASSERT_TRUE(field) << c.column;
        // Read before the text is committed. The last album is the one that a lookup by "the
        // selected item" could hit by mistake.
        const QString lastBefore = albums[2]->valueForKeyPath(QString::fromLatin1(c.keyPath)).toString();
        field->setText(QString::fromLatin1(c.typed));
        QMetaObject::invokeMethod(list, "commitData", Q_ARG(QWidget*, field));
        QMetaObject::invokeMethod(list, "closeEditor", Q_ARG(QWidget*, field),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
        runFollowUpSteps();
        // The key path differs from the column key for the pick list: the album holds a format
        // object, and its name is what was typed.
        EXPECT_EQ(edited->valueForKeyPath(QString::fromLatin1(c.keyPath)).toString(), QString::fromLatin1(c.typed)) << c.column;
        EXPECT_EQ(albums[2]->valueForKeyPath(QString::fromLatin1(c.keyPath)).toString(), lastBefore) << c.column;
    }
}

// The same for a cell whose editor is a popup: it shows and changes the current row.
TEST_F(CBInListEditingTest, APopupOpenedInASelectionOfSeveralWorksOnTheCurrentRow)
{
    window->setSelectedItemView(0);
    CBOutlineMainList* list = window->getListTableView();
    window->setEditingListMode(1);
    struct Case
    {
        int current;
        const char* genre;
    };
    const Case cases[] = {{0, "Jazz"}, {1, "Blues"}};
    // The genres have to exist before a popup opens, because its rows come from the stored values.
    for (const Case& c : cases)
        value("Genre", QString::fromLatin1(c.genre));
    for (const Case& c : cases) {
        CBObject* edited = albums[c.current];
        ASSERT_TRUE(currentCellInSelectionOfAll(edited, QStringLiteral("Genre")).isValid());
        // Created anew in each round, so its closing check reports a problem in the round where it
        // arose.
        ScriptedRun run;
        // The wait below takes a filled `shownRows` as the sign that the popup was shown. Rows
        // left from the round before would end it too early.
        shownRows.clear();
        answerCheckboxes({{QString::fromLatin1(c.genre), true}});
        QTest::keyClick(list, Qt::Key_F2);
        processEventsUntil([this] { return !shownRows.isEmpty() && !window->isPopoverOpen(); });
        const auto genres = [](CBObject* album) {
            QStringList names;
            for (const QVariant& genre : album->valueForKey(QStringLiteral("Genres")).toList())
                names.append(CBObjectFromVariant(genre)->valueForKey(QStringLiteral("DisplayName")).toString());
            return names;
        };
        // The tick must reach the current row's album, and the next check makes sure that the last
        // selected one stayed without it.
        EXPECT_TRUE(genres(edited).contains(QString::fromLatin1(c.genre))) << c.genre;
        EXPECT_FALSE(genres(albums[2]).contains(QString::fromLatin1(c.genre))) << c.genre;
    }
}

// Clicks the real cells with the mouse. The edit date is reset before each part, so a valid date
// afterwards can only come from the click under test.
TEST_F(CBInListEditingTest, AClickFlipsASwitchInTheModeAndARatingClickCountsAsAnEdit)
{
    window->setSelectedItemView(0);
    window->window()->activateWindow();
    select(kindOfGreen);
    runFollowUpSteps();
    CBOutlineMainList* list = window->getListTableView();
    const QModelIndex row = window->listModel()->indexForIndexPath(window->itemsTreeController()->indexPathForObject(kindOfGreen));
    // Makes the album's row current without touching the selection, so the clicks below start from
    // a known state.
    list->selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
    const QRect live = list->visualRect(row.siblingAtColumn(columnOf(QStringLiteral("Live"))));
    ASSERT_TRUE(live.isValid());
    kindOfGreen->setValueForKey(0, QStringLiteral("Live"));

    // Outside the mode the switch column is text: a click changes nothing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, live.center());
    runFollowUpSteps();
    EXPECT_EQ(kindOfGreen->valueForKey(QStringLiteral("Live")).toInt(), 0);

    window->setEditingListMode(1);
    kindOfGreen->setLastEditDate(QDateTime());
    // The delay of 600 milliseconds before the click keeps it from being joined with the click
    // before into a double click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, live.center(), 600);
    runFollowUpSteps();
    EXPECT_EQ(kindOfGreen->valueForKey(QStringLiteral("Live")).toInt(), 1);
    EXPECT_TRUE(kindOfGreen->LastEditDate().isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, live.center(), 600);
    runFollowUpSteps();
    // A second click returns the switch to 0, so the click flips the value and does not just set
    // it.
    EXPECT_EQ(kindOfGreen->valueForKey(QStringLiteral("Live")).toInt(), 0);

    kindOfGreen->setLastEditDate(QDateTime());
    // The rating is the last column and may lie outside the visible part, where a click would not
    // reach it. The position is read only after the scrolling is done.
    list->scrollTo(row.siblingAtColumn(columnOf(QStringLiteral("Rating"))));
    runFollowUpSteps();
    const QRect stars = list->visualRect(row.siblingAtColumn(columnOf(QStringLiteral("Rating"))));
    // Makes sure that the point to be clicked is really visible; otherwise the failure would look
    // like a fault in the rating.
    ASSERT_TRUE(list->viewport()->rect().contains(QPoint(stars.right() - 3, stars.center().y()))) << stars.right() << " " << list->viewport()->width();
    // The selection made above lets the first click on stars only select (the rule of the list).
    for (int click = 0; click < 2; ++click) {
        // Three pixels in from the right edge of the cell, which gives the full rating of 10
        // expected below.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(stars.right() - 3, stars.center().y()), 600);
        runFollowUpSteps();
    }
    EXPECT_EQ(kindOfGreen->valueForKey(QStringLiteral("MyRating")).toInt(), 10);
    EXPECT_TRUE(kindOfGreen->LastEditDate().isValid());
}

// The popup normally starts 60 to the left of the mouse: 500 gives 440. Once the mouse is less
// than 240 from the right edge, it is placed 244 from that edge instead, 1200 - 244 = 956.
TEST(CBInListEditingPlacement, TheCheckboxPopupKeepsClearOfTheMainWindowsRightEdge)
{
    struct Case
    {
        int mouseX;
        int rightEdge;
        int originX;
    };
    // 960 and 961 lie on either side of the limit: at 960 the distance is exactly 240 and the
    // origin is 900, one pixel further it jumps to 956. Beyond that the mouse no longer matters.
    const Case cases[] = {{500, 1200, 440}, {961, 1200, 956}, {960, 1200, 900}, {1000, 1200, 956}, {1190, 1200, 956}};
    for (const Case& c : cases)
        EXPECT_EQ(CBCheckboxTablePopupController::originX(c.mouseX, c.rightEdge), c.originX) << c.mouseX;
}

} // namespace

// A track below its album and disc is a row of its own: its stars change only on a click in it
// while it is the selected row, never because the album's row number among the top rows matches.
TEST_F(CBInListEditingTest, ARatingClickOnATrackBelowItsAlbumSelectsItFirstThenRatesIt)
{
    auto* blueHour = dynamic_cast<CBAlbum*>(albums[0]);
    ASSERT_TRUE(blueHour);
    CBTrack* first = addTrack(addDisc(blueHour, 1), QStringLiteral("Dawn Chorus"));
    // Track and album get different ratings, 3 and 5, so a click that rates the wrong row shows up
    // in the numbers.
    first->setValueForKey(3, QStringLiteral("MyRating"));
    blueHour->setValueForKey(5, QStringLiteral("MyRating"));
    // The content is set again after the disc and the track were added, and the tree below is
    // opened from this content.
    window->itemsTreeController()->setContent(albums);
    window->setSelectedItemView(0);
    window->window()->activateWindow();
    select(blueHour);
    runFollowUpSteps();

    CBOutlineMainList* list = window->getListTableView();
    CBTreeItemModel* model = window->listModel();
    // The rows are opened from the top down, with the pending steps run in between: album first,
    // then its disc, so that the track has an index of its own.
    list->expand(model->index(0, 0));
    runFollowUpSteps();
    list->expand(model->index(0, 0, model->index(0, 0)));
    runFollowUpSteps();
    const QModelIndex album = model->index(0, 0);
    ASSERT_EQ(model->objectAtIndex(album), blueHour);
    const QModelIndex disc = model->index(0, 0, album);
    const QModelIndex track = model->index(0, 0, disc);
    // Confirms that the index really leads to the track. Album, disc and track are each row 0 of
    // their parent, so a row number alone cannot tell them apart.
    ASSERT_EQ(model->objectAtIndex(track), first);
    list->selectionModel()->setCurrentIndex(album, QItemSelectionModel::NoUpdate);
    ASSERT_EQ(window->selectedItems(), QList<CBObject*>{blueHour});
    const int rating = columnOf(QStringLiteral("Rating"));

    // The album is the selected row, at row 0 of the top as the track is of its disc. The first
    // ask after the selection changed only selects.
    struct Case
    {
        const char* name;
        QModelIndex row;
        bool editable;
    };
    // The order is part of the test, because asking changes the state. The album is refused the
    // first time and allowed the last time, and the questions about the track and the disc in
    // between must not use up or grant that permission.
    const Case cases[] = {
        {"the selected album, just selected", album.siblingAtColumn(rating), false},
        {"the track with the album's row number", track.siblingAtColumn(rating), false},
        {"the disc", disc.siblingAtColumn(rating), false},
        {"the selected album", album.siblingAtColumn(rating), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(window->levelIndicatorCellIsEditable(c.row), c.editable) << c.name;

    // A release on the fourth star of the track's cell, as the list hands it to the cell: the
    // first after the track became the selected row only selects, the next one rates the track.
    auto* cell = dynamic_cast<CBLevelIndicatorCell*>(list->itemDelegateForColumn(rating));
    ASSERT_TRUE(cell);
    // The selection moves to the track, so the rule of the first click starts over for the new
    // row.
    window->itemsTreeController()->setSelectedObjects({first});
    runFollowUpSteps();
    list->selectionModel()->setCurrentIndex(track, QItemSelectionModel::NoUpdate);
    ASSERT_EQ(window->selectedItems(), QList<CBObject*>{first});
    QStyleOptionViewItem option;
    // A made-up cell of 130 by 18 is enough, since the cell works out its stars from the rectangle
    // it is given. The y of 9 used below is its middle.
    option.rect = QRect(0, 0, 130, 18);
    // Stars are counted from 0, so index 3 is the fourth star and stands for a rating of 4.
    const double x = cell->starRect(QRectF(option.rect), 3).center().x();
    for (int click = 0; click < 2; ++click) {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x, 9), QPointF(x, 9), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        cell->editorEvent(&release, model, option, track.siblingAtColumn(rating));
        // The first release only settles the selection and leaves the 3; the second one sets the
        // 4.
        EXPECT_EQ(first->valueForKey(QStringLiteral("MyRating")).toInt(), click == 0 ? 3 : 4) << "click " << click;
    }
    // The album keeps its 5 through both clicks, although its row number is the same as the
    // track's.
    EXPECT_EQ(blueHour->valueForKey(QStringLiteral("MyRating")).toInt(), 5);
}
