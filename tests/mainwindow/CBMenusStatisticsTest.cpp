// The main window's choosers, their actions and validation, and the statistics pane.

#include "CBFolderFixture.h"
#include "CBFolderGroupSetMaking.h"
#include "CBMainWindowFixture.h"

#include "edit/CBProxyLookupListItem.h"
#include "mainwindow/CBFolder.h"
#include "mainwindow/CBFolderGroupSet.h"
#include "mainwindow/CBGraphBarView.h"
#include "mainwindow/CBGraphPieView.h"
#include "mainwindow/CBMainWindowSupport.h"
#include "mainwindow/CBSmallViews.h"
#include "mainwindow/CBTableColumnSet.h"
#include "platform/CBModalRunner.h"
#include "platform/CBTreeController.h"
#include "settings/CBLookupItemList.h"
#include "shell/CBWindowController.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>

namespace {

// A menu as text: the hidden title item in brackets, "-" for a separator, "*" after a checked
// item, a submenu as "name>" followed by its items in braces.
QStringList menuText(const QMenu* menu)
{
    // Each item becomes one string, so a whole menu can be compared with a plain list, and a
    // failed comparison prints both menus in readable form. Separators are tested first because
    // they carry no text worth showing.
    QStringList lines;
    for (const QAction* item : menu->actions()) {
        if (item->isSeparator()) {
            lines.append(QStringLiteral("-"));
        } else if (item->menu()) {
            // The recursion joins the submenu's lines with "|", so a submenu takes one element of
            // its parent's list however many items it holds. Neither brackets nor "*" are added
            // here: the hidden or checked state of an item with a submenu does not show in the
            // text.
            lines.append(item->text() + QStringLiteral(">{") + menuText(item->menu()).join(QLatin1Char('|')) + QLatin1Char('}'));
        } else {
            QString line = item->isVisible() ? item->text() : QStringLiteral("[%1]").arg(item->text());
            // The star follows the closing bracket, so a hidden item that is checked would read
            // "[Title]*".
            if (item->isChecked())
                line += QLatin1Char('*');
            lines.append(line);
        }
    }
    return lines;
}

QAction* itemTitled(const QMenu* menu, const QString& title)
{
    // A chooser's hidden title item can carry the same text as a real entry: "[No Folders]" stands
    // before "No Folders". Without the visibility test the title item would be found first, and
    // triggering it would not be choosing the entry.
    for (QAction* item : menu->actions())
        if (item->text() == title && item->isVisible())
            return item;
    // Null means no visible item has the title. The tests that trigger the answer assert it first.
    return nullptr;
}

QStringList texts(const QVariantList& list)
{
    // Every value keeps its position, and an empty one stays in the list as an empty string, so
    // the size still equals the number of slices or bars.
    QStringList answer;
    for (const QVariant& value : list)
        answer.append(value.toString());
    return answer;
}

int sum(const QVariantList& values)
{
    // A value that does not convert to a number counts as 0, so it would show as a total below the
    // number of albums.
    int total = 0;
    for (const QVariant& value : values)
        total += value.toInt();
    return total;
}

} // namespace

// Each test opens its own collection with openWith, which fills the two pointers at the end of the
// class; the other helpers read and write preferences through that open document, so they need
// openWith to have run.
class CBMenusStatisticsTest : public CBMainWindowFixture
{
protected:
    // Returns void because the fatal assertions need it: they leave this function at once, before
    // a null document or window is used here.
    void openWith(const QList<CBFixtureAlbum>& albums, const QString& name = QStringLiteral("MyCollection.qdbx"))
    {
        // The field labels, as the application loads them at launch.
        delegate.initFieldNameMetadata();
        document = open(makeCollection(name, albums));
        ASSERT_TRUE(document);
        window = windowOf(document);
        ASSERT_TRUE(window);
        // A fixed size keeps the splitters and charts independent of whatever size the window
        // would open with.
        window->window()->resize(1200, 800);
        // Part of the window's work is put off until later, so it has to run before a test looks
        // at the folders or menus.
        runFollowUpSteps();
    }

    // Closed, until its window and the steps it had put off are gone.
    void closeDocument()
    {
        // The members are cleared before the wait, so nothing can reach the closed document or its
        // window through them while the put-off steps run. The pie test needs this, as it opens
        // several collections in one test.
        document->close();
        document = nullptr;
        window = nullptr;
        runUntilClosedWindowsAreGone();
    }

    // `count` albums, album i in the genre "Genre NN".
    static QList<CBFixtureAlbum> albumsInGenres(int count)
    {
        // Numbers are padded to two digits: album 3 is "Album 03" in "Genre 03". Each genre
        // therefore holds exactly one album, and `count` is at once the number of albums, of
        // genres and of values to chart.
        QList<CBFixtureAlbum> albums;
        for (int i = 1; i <= count; ++i)
            albums.append({.title = QStringLiteral("Album %1").arg(i, 2, 10, QLatin1Char('0')), .artist = "Artist",
                           .genre = QStringLiteral("Genre %1").arg(i, 2, 10, QLatin1Char('0')), .format = "CD",
                           .year = "2000", .rating = 5, .status = 2, .tracks = 3});
        return albums;
    }

    QVariant preference(const QString& key) const { return CBMainWindowSupport::applicationPreference(key, document); }

    void storeGroupSets(const QList<QPair<QString, QStringList>>& definitions)
    {
        // The sets made here live only until the function returns. A test that needs their UUIDs
        // reads them back with storedGroupSets, which returns objects the caller owns. An empty
        // definition list stores an empty list of sets.
        std::vector<std::unique_ptr<CBFolderGroupSet>> sets;
        for (const auto& [name, keys] : definitions)
            sets.push_back(makeFolderGroupSet(name, keys));
        CBFolderGroupSet::storeSets(sets, CBFolderGroupSet::preferenceKeyForTreeType(0), document);
    }

    std::vector<std::unique_ptr<CBFolderGroupSet>> storedGroupSets() const
    {
        return CBFolderGroupSet::storedSets(CBFolderGroupSet::preferenceKeyForTreeType(0), document);
    }

    // Plain pointers, null until openWith has run and again after closeDocument.
    CBDocument* document = nullptr;
    CBLayoutWindowControllerMusic* window = nullptr;
};

// ---- Choosers ----

TEST_F(CBMenusStatisticsTest, ChoosersWithoutSetsKeepTheirTitleItemAndEndWithTheirCommand)
{
    // The seed collection comes with a "Genre" folder set that is current, so the stored sets of
    // all three choosers and the current folder set are emptied first. What remains in the menus
    // are the fixed entries alone.
    openWith(seedAlbums());
    storeGroupSets({});
    CBMainWindowSupport::setApplicationPreference(QVariantMap(), delegate.preferencesColumnsSet(), document);
    CBMainWindowSupport::setApplicationPreference(QVariantMap(), delegate.preferencesSortFieldSet(), document);
    CBMainWindowSupport::setApplicationPreference(QString(), QStringLiteral("kPreferencesCurrentFolderSet_0"), document);

    // The second round rebuilds menus that are already filled. Items left over from the first
    // round would appear twice and break the comparison.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        window->updateCustomFoldersMenu();
        window->updateCustomColumnFieldsMenu();
        window->updateCustomSortMenu();
        // The two separators stand side by side because the block of stored sets between them is
        // empty. With no current set, "No Folders" is the checked entry and also gives the title
        // item and the button their text.
        EXPECT_EQ(menuText(window->folderGroupingButton->menu()),
                  QStringList({"[No Folders]", "No Folders*", "-", "-", "Select Folder Fields"}));
        EXPECT_EQ(window->folderGroupingButton->text(), QStringLiteral("No Folders"));
        EXPECT_EQ(menuText(window->columnFieldsButton->menu()), QStringList({"[Columns]", "-", "Choose Columns..."}));
        EXPECT_EQ(menuText(window->sortColumnButton->menu()), QStringList({"[Sort]", "-", "Choose Sort Fields..."}));
        // The tree's submenu reads as the pop-up without its title item.
        const QStringList tree = menuText(window->treeFoldersMenu);
        // last() needs a list with at least one element, so an empty menu has to end the test
        // here.
        ASSERT_FALSE(tree.isEmpty());
        EXPECT_EQ(tree.last(), QStringLiteral("Folders>{No Folders*|-|-|Select Folder Fields}"));
    }
}

TEST_F(CBMenusStatisticsTest, ChoosersListTheStoredSetsWithTheCurrentOneChecked)
{
    openWith(seedAlbums());
    // A set without levels gets no entry.
    storeGroupSets({{"By Genre", {"Genre"}}, {"Empty", {}}, {"By Format", {"Format"}}});
    // Reading the sets back gives the UUIDs under which they are stored. The set without levels is
    // stored like the others and is left out only when the menu is built, so "By Format" is at
    // index 2, not 1.
    const auto groups = storedGroupSets();
    ASSERT_EQ(groups.size(), 3u);
    CBMainWindowSupport::setApplicationPreference(groups[2]->UUID(), QStringLiteral("kPreferencesCurrentFolderSet_0"), document);

    // Column sets in stored (dictionary) order, sort-field sets by name.
    CBMainWindowSupport::setApplicationPreference(QVariantMap(), delegate.preferencesColumnsSet(), document);
    // Sets the collection already has would appear among the expected names, so both dictionaries
    // start empty.
    CBMainWindowSupport::setApplicationPreference(QVariantMap(), delegate.preferencesSortFieldSet(), document);
    QStringList columnNames;
    QString secondColumnUUID;
    // The UUID is overwritten on each pass, so after the loop it belongs to "Narrow", the set made
    // current below.
    for (const char* name : {"Wide", "Narrow"}) {
        auto set = CBTableColumnSet::newColumnSet(CBTableColumnSet::Kind::ColumnSet);
        set->setColumnSetName(QString::fromLatin1(name));
        set->saveSetInDocument(document);
        secondColumnUUID = set->UUID();
    }
    // The expected names are read in stored order instead of being written out, because "Wide"
    // need not come before "Narrow" there. The set that will be current gets the same "*" that
    // menuText adds to a checked item.
    for (const auto& set : CBTableColumnSet::setsInDictionary(CBTableColumnSet::dictionaryKey(CBTableColumnSet::Kind::ColumnSet),
                                                              CBTableColumnSet::Kind::ColumnSet, document))
        columnNames.append(set->UUID() == secondColumnUUID ? set->columnSetName() + QLatin1Char('*') : set->columnSetName());
    CBMainWindowSupport::setApplicationPreference(secondColumnUUID, delegate.preferencesCurrentColumnSet(), document);
    QString zetaUUID;
    // "Zeta" is saved first, so the expected order "Alpha", "Zeta" can come only from sorting by
    // name and not from the order of saving.
    for (const char* name : {"Zeta", "Alpha"}) {
        auto set = CBTableColumnSet::newColumnSet(CBTableColumnSet::Kind::SortFieldSet);
        set->setColumnSetName(QString::fromLatin1(name));
        set->saveSetInDocument(document);
        if (qstrcmp(name, "Zeta") == 0)
            zetaUUID = set->UUID();
    }
    CBMainWindowSupport::setApplicationPreference(zetaUUID, delegate.preferencesCurrentSortFieldSet(), document);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        window->updateCustomFoldersMenu();
        window->updateCustomColumnFieldsMenu();
        window->updateCustomSortMenu();
        // The hidden title item takes the name of the current set, "By Format", while the column
        // and sort choosers keep their fixed titles whatever set is current.
        EXPECT_EQ(menuText(window->folderGroupingButton->menu()),
                  QStringList({"[By Format]", "No Folders", "-", "By Genre", "By Format*", "-", "Select Folder Fields"}));
        EXPECT_EQ(menuText(window->columnFieldsButton->menu()), QStringList({"[Columns]"}) + columnNames + QStringList({"-", "Choose Columns..."}));
        EXPECT_EQ(menuText(window->sortColumnButton->menu()), QStringList({"[Sort]", "Alpha", "Zeta*", "-", "Choose Sort Fields..."}));
        EXPECT_EQ(menuText(window->treeFoldersMenu).last(),
                  QStringLiteral("Folders>{No Folders|-|By Genre|By Format*|-|Select Folder Fields}"));
        ASSERT_TRUE(window->mainMenuCustomItem);
        EXPECT_EQ(window->mainMenuCustomItem->text(), QStringLiteral("Select Folder Fields"));
    }

    // Choosing the first set makes it current and rebuilds the tree by it.
    QAction* byGenre = itemTitled(window->folderGroupingButton->menu(), QStringLiteral("By Genre"));
    // The pointer belongs to the menu as last built by the loop above, so it has to be looked up
    // after the final update.
    ASSERT_TRUE(byGenre);
    byGenre->trigger();
    // The tree is rebuilt by put-off steps; the folder structure is settled only after they have
    // run.
    runFollowUpSteps();
    EXPECT_EQ(preference(QStringLiteral("kPreferencesCurrentFolderSet_0")).toString(), groups[0]->UUID());
    EXPECT_EQ(window->orderedFolder->folderStructure(), QStringList({"Genre"}));
    EXPECT_EQ(window->folderGroupingButton->text(), QStringLiteral("By Genre"));
}

TEST_F(CBMenusStatisticsTest, StatisticsChooserKeepsOneKeyPerEntryAtItsTag)
{
    openWith(seedAlbums());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        window->updateStatisticsMenu();
        QMenu* popup = window->statisticsFolderButton->menu();
        ASSERT_FALSE(popup->actions().isEmpty());
        EXPECT_FALSE(popup->actions().first()->isVisible()) << "the title item";
        // One action for each category, plus the hidden title item. A second round that added to
        // the menu instead of replacing its contents would break this count.
        EXPECT_EQ(popup->actions().size(), delegate.folderCategories().size() + 1);
        int entries = 0;
        bool genre = false;
        // mid(1) passes over the title item, so that every action looked at here is a category and
        // must have a submenu.
        for (QAction* category : popup->actions().mid(1)) {
            ASSERT_TRUE(category->menu());
            for (QAction* entry : category->menu()->actions()) {
                // The tag is an index into statsMenuItemKeys, the list that holds the key of each
                // entry. Both bounds are asserted because an index outside the list would lead to
                // no key.
                const int tag = entry->property("tag").toInt();
                ASSERT_GE(tag, 0);
                ASSERT_LT(tag, window->statsMenuItemKeys.size());
                genre = genre || entry->text() == QLatin1String("Genre");
                ++entries;
            }
        }
        // The number of keys must match the number of entries. If a rebuild appended its keys to
        // the old ones, the second round would find twice as many keys as entries, although every
        // tag would still be within range.
        EXPECT_EQ(entries, window->statsMenuItemKeys.size());
        EXPECT_TRUE(genre);
    }
}

TEST_F(CBMenusStatisticsTest, NoFoldersStoresZeroForgetsTheTreeMemoryAndCollapsesThePane)
{
    openWith(seedAlbums());
    ASSERT_FALSE(window->orderedFolder->folderStructure().isEmpty()) << "the collection starts grouped by genre";
    // Both memories are filled by hand first. Without a stored list of expanded folders, finding
    // none at the end would prove nothing.
    document->setPreference(QStringLiteral("0_2"), CBLayoutWindowController::outlineSelectedFolderKey(0));
    document->setPreference(QStringList({"0_2"}), CBLayoutWindowController::outlineExpandedFoldersKey(0));
    window->updateCustomFoldersMenu();
    QAction* none = itemTitled(window->folderGroupingButton->menu(), QStringLiteral("No Folders"));
    ASSERT_TRUE(none);
    none->trigger();
    runFollowUpSteps();
    // The choice is stored as the text "0", which is neither an empty string nor a removed
    // preference.
    EXPECT_EQ(preference(QStringLiteral("kPreferencesCurrentFolderSet_0")), QVariant(QStringLiteral("0")));
    // An invalid value means that the key itself is gone; an empty list stored under it would
    // still be valid.
    EXPECT_FALSE(document->preferenceForKey(CBLayoutWindowController::outlineExpandedFoldersKey(0)).isValid());
    EXPECT_TRUE(window->orderedFolder->folderStructure().isEmpty());
    EXPECT_FALSE(window->shouldAutoShowFolders());
    // Which splitter holds the folder pane depends on the layout: folderSplitView in layout 0,
    // detailSplitView otherwise. The pane is the first one in either.
    const QSplitter* holder = window->layout() == 0 ? window->folderSplitView : window->detailSplitView;
    EXPECT_EQ(holder->sizes().first(), 0) << "the folder pane is collapsed";
    // The entry is looked up again and `none` is not reused, because the menu may have been
    // rebuilt since it was triggered.
    EXPECT_TRUE(itemTitled(window->folderGroupingButton->menu(), QStringLiteral("No Folders"))->isChecked());
}

TEST_F(CBMenusStatisticsTest, TreeMenuOffersTheSelectedFoldersEntries)
{
    openWith(seedAlbums());
    ASSERT_EQ(window->orderedFolder->folderStructure(), QStringList({"Genre"}));
    const QString folders = QStringLiteral("Folders>{No Folders|-|Genre*|-|Select Folder Fields}");

    // The root of the tree stands for the whole collection and has no pick list, so the menu holds
    // the "Folders" submenu alone.
    window->selectTreeFolder(window->orderedFolder.get());
    runFollowUpSteps();
    window->updateCustomFoldersMenu();
    EXPECT_EQ(menuText(window->treeFoldersMenu), QStringList({folders}));

    // A genre folder: its pick list can be edited and managed.
    CBFolder* genre = window->orderedFolder->folderWithIdentifier(QStringLiteral("0_1"));
    ASSERT_TRUE(genre);
    window->selectTreeFolder(genre);
    runFollowUpSteps();
    window->updateCustomFoldersMenu();
    // The folder's own entries come first and a separator sets them off from the submenu. The
    // checks below rely on this order when they take the actions at 0 and 1.
    EXPECT_EQ(menuText(window->treeFoldersMenu), QStringList({"Edit Genre", "Manage Genre List", "-", folders}));
    // Validation decides whether the entries are enabled, so it has to run before isEnabled is
    // asked.
    window->validateMenu(window->treeFoldersMenu);
    EXPECT_TRUE(window->treeFoldersMenu->actions().at(0)->isEnabled());
    EXPECT_TRUE(window->treeFoldersMenu->actions().at(1)->isEnabled());
    // "Edit Genre" opens the manager on the genre list with the folder's value selected.
    QString list;
    QStringList selected;
    // The answer must be in place before the trigger, because the manager runs as a modal window
    // inside that call. The locals captured by reference are filled while it runs and checked once
    // it has returned.
    CBModalRunner::shared().answerWindow([this, &list, &selected](QWidget* shown) {
        // Should no such window be there, the cast gives null and both results stay empty, so the
        // failure shows in the expectations after the trigger.
        if (auto* manager = dynamic_cast<CBLookupItemList*>(document->newListWindow())) {
            list = manager->currentListKey();
            for (CBProxyLookupListItem* row : manager->selectedRows())
                selected.append(row->item()->valueForKey(QStringLiteral("DisplayName")).toString());
        }
        shown->close();
        return CBModalResponseClosed;
    });
    window->treeFoldersMenu->actions().at(0)->trigger();
    EXPECT_EQ(list, QStringLiteral("Genre"));
    EXPECT_EQ(selected.size(), 1);
}

TEST_F(CBMenusStatisticsTest, TwoPanelListMenuOffersTheFolderEntriesInPlaceOfTheOthers)
{
    openWith(seedAlbums());
    window->switchLayout(5);
    runFollowUpSteps();
    // `root` owns the folders and `rock` only points into them, so `root` must outlive every use
    // of either pointer.
    std::unique_ptr<CBFolder> root;
    CBFolder* rock = listGenreFolders(window, root, QStringLiteral("Rock"));
    ASSERT_TRUE(rock);
    QAction* edit = window->makeMenuItem(window->tableMenu, QStringLiteral("Edit"), QStringLiteral("tableMenuEditItem:"), nullptr);
    window->tableMenu->addAction(edit);

    struct Case
    {
        QList<CBObject*> selected;
        QStringList menu;
    };
    // The cases run in this order on one menu. Going from the genre to the root and back shows
    // that the folder entries are removed and added again without piling up, and the last case
    // shows that hiding "Edit" is undone.
    const QList<Case> cases = {
        {{rock}, {"[Edit]", "Edit Genre", "Manage Genre List"}},
        // The collection's own node at the top: nothing to offer.
        {{root.get()}, {"[Edit]"}},
        {{rock}, {"[Edit]", "Edit Genre", "Manage Genre List"}},
        // Nothing selected: every entry back, the folder entries gone.
        {{}, {"Edit"}},
    };
    for (const Case& c : cases) {
        window->itemsTreeController()->setSelectedObjects(c.selected);
        runFollowUpSteps();
        window->updateCustomFoldersListMenu();
        EXPECT_EQ(menuText(window->tableMenu), c.menu);
    }
    // The controller still refers to folders owned by `root`, which is destroyed when this
    // function returns, while the window lives on. The content is therefore emptied first.
    window->itemsTreeController()->setContent({});
}

// ---- Validation ----

namespace {

// The windows the update, link and cover-search entries open (CBUpdateLinkTest registers doubles
// of the first two). The program registers all three, so the check of their absence below does not
// run in this suite.
const char* const kEntryWindows[] = {"CBUpdateAutomatically", "CBLinkWindowController", "CBSearchImagesController"};

} // namespace

TEST_F(CBMenusStatisticsTest, ValidationFollowsTheSelection)
{
    openWith(seedAlbums());
    // Selecting the root puts the albums of every genre in reach of the selections below.
    window->selectTreeFolder(window->orderedFolder.get());
    runFollowUpSteps();
    const QList<CBObject*> albums = albumsByTitle(document);
    // By title: Abbey Road, Goldberg Variations, Homework, Kind of Blue (linked), Untitled Demo.
    ASSERT_EQ(albums.size(), 5);
    CBObject* abbey = albums[0];
    CBObject* kind = albums[3];

    QMenu menu;
    // Validation answers whether the item is enabled and may also hide or show it, so both results
    // are returned. A new item is made for each call; a reused one could carry the visibility set
    // by an earlier selector.
    const auto validate = [&](const char* selector) {
        QAction* item = window->makeMenuItem(&menu, QString::fromLatin1(selector), QString::fromLatin1(selector), nullptr);
        const bool enabled = window->validateMenuItem(item);
        return std::pair<bool, bool>(enabled, item->isVisible());
    };
    struct Case
    {
        QList<CBObject*> selection;
        const char* selector;
        bool enabled;
        bool visible;
    };
    // While their windows are absent (a process of its own), update, link and the cover search
    // are off whatever the selection.
    if (std::none_of(std::begin(kEntryWindows), std::end(kEntryWindows),
                     [](const char* name) { return CBWindowController::canMakeWindowWithSubClass(QLatin1String(name)); })) {
        window->itemsTreeController()->setSelectedObjects({abbey});
        for (const char* selector : {"tableMenuUpdateItems:", "tableMenuLinkItems:", "tableMenuFindCover:"})
            EXPECT_FALSE(validate(selector).first) << selector << " without its window";
    }
    // The expectation is read from the class registry, so the table holds whether or not the link
    // window is registered in this process.
    const bool linkWindow = CBWindowController::canMakeWindowWithSubClass(QStringLiteral("CBLinkWindowController"));
    // abbey has no link and kind has one. For two albums it is enough that one of them qualifies:
    // linking is offered for abbey's sake and unlinking for kind's. Alone, kind cannot be linked
    // again and abbey cannot be unlinked. The report entries are hidden only when a single album
    // decides which fits; with two selected the entry shows but is disabled. A selector without a
    // rule stays enabled.
    const QList<Case> cases = {
        {{abbey, kind}, "tableMenuEditMultipleItems:", true, true},
        {{abbey, kind}, "tableMenuEditItem:", false, true},
        {{abbey, kind}, "tableMenuRemoveItems:", true, true},
        {{abbey, kind}, "tableMenuLinkItems:", linkWindow, true},
        {{abbey, kind}, "tableMenuUnlinkItems:", true, true},
        {{abbey}, "tableMenuEditItem:", true, true},
        {{abbey}, "tableMenuEditMultipleItems:", false, true},
        {{abbey}, "tableMenuUnlinkItems:", false, true},
        {{}, "tableMenuEditItem:", false, true},
        {{}, "tableMenuEditMultipleItems:", false, true},
        {{}, "tableMenuUpdateItems:", false, true},
        {{}, "tableMenuLinkItems:", false, true},
        // Report entries: only the one that fits the album's link shows.
        {{kind}, "reportErrorToAtlas:", true, true},
        {{kind}, "reportMissingMovie:", true, false},
        {{abbey}, "reportErrorToAtlas:", true, false},
        {{abbey}, "reportMissingMovie:", true, true},
        {{abbey, kind}, "reportErrorToAtlas:", false, true},
        {{abbey}, "tableMenuSelectAll:", true, true},
        // The pick-list manager and the folder-field chooser are there.
        {{abbey}, "editFolderGroupingCustomClicked:", true, true},
        {{abbey}, "showEditFolderGrouping:", true, true},
        {{kind}, "tableMenuLinkItems:", false, true},
        {{kind}, "tableMenuUnlinkItems:", true, true},
        // The music window's own rule: editing a track needs one track.
        {{abbey}, "tableMenuEditTrack:", false, true},
        {{abbey}, "someLaterCommand:", true, true},
    };
    for (const Case& c : cases) {
        // The selection is set anew for every row, so no row depends on the one before it.
        window->itemsTreeController()->setSelectedObjects(c.selection);
        const auto [enabled, visible] = validate(c.selector);
        EXPECT_EQ(enabled, c.enabled) << c.selector << " with " << c.selection.size() << " selected";
        EXPECT_EQ(visible, c.visible) << c.selector << " with " << c.selection.size() << " selected";
    }
}

// ---- Statistics ----

TEST_F(CBMenusStatisticsTest, PieGroupsTheRestIntoOthersAndBarsShowEveryValue)
{
    struct Case
    {
        int values;
        int slices;
        QString last;
    };
    // The pie has room for 15 slices. With 20 values, 14 keep their own and the other 6 share the
    // last one; with 15 values the same rule leaves "Others" standing for a single value. Only at
    // 14 does every value fit without it.
    for (const Case& c : {Case{20, 15, "Others (6)"}, Case{15, 15, "Others (1)"}, Case{14, 14, ""}}) {
        SCOPED_TRACE(c.values);
        // Each case has a file name of its own, such as "Genres20.qdbx", so no collection takes
        // the place of an earlier one.
        openWith(albumsInGenres(c.values), QStringLiteral("Genres%1.qdbx").arg(c.values));
        ASSERT_EQ(window->orderedFolder->folderStructure(), QStringList({"Genre"}));
        window->buildStatistics();
        EXPECT_EQ(window->statisticsKey, QStringLiteral("Genre"));
        EXPECT_EQ(window->statisticsGraphTitle(), QStringLiteral("Albums by Genre"));
        const QVariantList pie = window->statisticsPieValues();
        EXPECT_EQ(pie.size(), c.slices);
        // The last slice carries the sum of the values it replaces, so the total stays the number
        // of albums: 14 times 1 plus 6 makes 20.
        EXPECT_EQ(sum(pie), c.values);
        const QStringList pieTexts = texts(window->statisticsPieTexts());
        EXPECT_EQ(pieTexts.size(), c.slices);
        // Pie texts end in a count, so "Others" has to be searched for inside the joined text; an
        // exact match would never find it.
        if (c.last.isEmpty())
            EXPECT_FALSE(pieTexts.join(QLatin1Char('|')).contains(QLatin1String("Others")));
        else
            EXPECT_EQ(pieTexts.last(), c.last);
        // The bars have no limit, so 20 genres give 20 bars where the pie has 15 slices.
        EXPECT_EQ(window->statisticsBarValues().size(), c.values);
        EXPECT_FALSE(texts(window->statisticsBarTexts()).contains(QStringLiteral("Others")));
        EXPECT_FALSE(window->statisticsFolder) << "held only while charting";
        // The charts show the lists.
        EXPECT_EQ(window->statisticsPieChart->segmentValuesArray(), pie);
        EXPECT_EQ(window->statisticsPieChart->segments().size(), c.slices);
        EXPECT_EQ(window->statisticsBarChart->segmentPathsArray().size(), c.values);
        // The next case opens another collection into the same two members, so this one has to be
        // gone first.
        closeDocument();
    }
}

TEST_F(CBMenusStatisticsTest, KeysOrderLockAndEmptyFields)
{
    openWith(CBFixtureCollection::screenshotAlbums());
    // An empty key charts the default key.
    window->updateStatisticsWithFolderKey(QString());
    EXPECT_EQ(window->statisticsKey, QStringLiteral("Genre"));
    EXPECT_EQ(window->statisticsGraphTitle(), QStringLiteral("Albums by Genre"));
    // value(0) answers an empty string for an empty list, so missing texts fail the comparison
    // instead of reading past the end.
    EXPECT_EQ(texts(window->statisticsPieTexts()).value(0), QStringLiteral("Rock (3)")) << "largest count first";
    EXPECT_EQ(texts(window->statisticsBarTexts()).value(0), QStringLiteral("Rock"));

    // By name, ascending; the same order again changes nothing.
    window->setStatisticsGraphSort(1);
    // Names are unique, so the whole order can be checked here. By count only the first bar is
    // checked, as genres with equal counts have no order this test could rely on.
    EXPECT_EQ(texts(window->statisticsBarTexts()), QStringList({"Classical", "Electronic", "Jazz", "Rock"}));
    window->setStatisticsGraphSort(0);
    EXPECT_EQ(texts(window->statisticsBarTexts()).value(0), QStringLiteral("Rock"));

    // A "df" key charts the folder of its column's header.
    const QString formatHeader = delegate.tableColumnMetadataForKey(QStringLiteral("Format")).columnHeader;
    // With an empty header the comparisons of statisticsKey below would say nothing about the
    // column.
    ASSERT_FALSE(formatHeader.isEmpty());
    // The "df" is taken off and the rest names a column: "dfFormat" leads to the column "Format",
    // and its header becomes the statistics key.
    window->updateStatisticsWithFolderKey(QStringLiteral("dfFormat"));
    EXPECT_EQ(window->statisticsKey, formatHeader);
    EXPECT_EQ(texts(window->statisticsPieTexts()).value(0), QStringLiteral("CD (4)"));

    // Locked, another key charts the same field.
    window->setLockStatisticsView(true);
    EXPECT_TRUE(window->lockStatisticsButton->isChecked());
    EXPECT_EQ(preference(QStringLiteral("kPreferencesLockStatisticsView")), QVariant(true));
    window->updateStatisticsWithFolderKey(QStringLiteral("Genre"));
    EXPECT_EQ(window->statisticsKey, formatHeader);
    EXPECT_EQ(texts(window->statisticsPieTexts()).value(0), QStringLiteral("CD (4)"));
    // Setting the value it has writes nothing.
    CBMainWindowSupport::setApplicationPreference(false, QStringLiteral("kPreferencesLockStatisticsView"), document);
    // The preference was set to false behind the window's back while the window still holds true.
    // If the setter wrote anyway, the preference would read true again; that it stays false shows
    // the early return.
    window->setLockStatisticsView(true);
    EXPECT_EQ(preference(QStringLiteral("kPreferencesLockStatisticsView")), QVariant(false));
    // The window is still locked at this point, so the click unlocks it. The next key would have
    // no effect otherwise.
    window->lockStatisticsButton->click();
    EXPECT_FALSE(window->lockStatisticsView());

    // A field without values: no slices and one empty bar of 0.
    window->updateStatisticsWithFolderKey(QStringLiteral("Label"));
    EXPECT_EQ(window->statisticsKey, QStringLiteral("Label"));
    EXPECT_TRUE(window->statisticsPieValues().isEmpty());
    EXPECT_TRUE(window->statisticsPieChart->segments().isEmpty());
    // Pie and bars differ for a field without values: the pie lists are empty, while the bar lists
    // keep one element each, an empty text and a 0.
    EXPECT_EQ(window->statisticsBarTexts(), QVariantList({QString()}));
    EXPECT_EQ(window->statisticsBarValues(), QVariantList({0}));

    // The automatic switch and its button are opposite.
    const bool automatic = window->autoSwitchStatisticsView();
    window->autoSwitchStatisticsButton->click();
    EXPECT_EQ(window->autoSwitchStatisticsView(), !automatic);
    // The button is checked when automatic switching is off. If it was on before the click, it is
    // now off and the button is checked, which equals the old value of `automatic`.
    EXPECT_EQ(window->autoSwitchStatisticsButton->isChecked(), automatic);
    EXPECT_EQ(preference(QStringLiteral("kPreferencesAutoSwitchStatisticsView")), QVariant(!automatic));
}

TEST_F(CBMenusStatisticsTest, StatisticsEntryChartsItsKeyOrItsTitle)
{
    openWith(CBFixtureCollection::screenshotAlbums());
    // The entries searched below exist only once the menu has been filled.
    window->updateStatisticsMenu();
    QAction* genre = nullptr;
    // The loop does not stop at a match, so if several categories offered "Genre" the last one
    // would be used.
    for (QAction* category : window->statisticsFolderButton->menu()->actions().mid(1))
        for (QAction* entry : category->menu()->actions())
            if (entry->text() == QLatin1String("Genre"))
                genre = entry;
    ASSERT_TRUE(genre);
    genre->trigger();
    EXPECT_EQ(window->statisticsKey, QStringLiteral("Genre"));
    // The check mark is brought up to date by validation against the current key, not by the
    // trigger itself.
    window->validateMenu(window->statisticsFolderButton->menu());
    EXPECT_TRUE(genre->isChecked());

    // A tag outside the keys uses the title.
    QMenu menu;
    // The item sits in a menu of its own but has the selector and target of a chooser entry, so it
    // takes the same path with a tag chosen here.
    QAction* stray = window->makeMenuItem(&menu, QStringLiteral("Format"), QStringLiteral("statisticsFolderButtonDidClick:"),
                                          CBLayoutWindowController::kMenuTargetController);
    // 9999 is far beyond the number of keys, so the title "Format" is used to find the column, and
    // its header becomes the key.
    stray->setProperty("tag", 9999);
    stray->trigger();
    EXPECT_EQ(window->statisticsKey, delegate.tableColumnMetadataForKey(QStringLiteral("Format")).columnHeader);
    // Validation also clears marks: the key has moved on, so "Genre" loses the one it had.
    window->validateMenu(window->statisticsFolderButton->menu());
    EXPECT_FALSE(genre->isChecked());
}
