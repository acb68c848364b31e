/*
 * Drives the folder pane of a real main window over a five-album collection written to disk for
 * each test. A test may first store a Genre and Format grouping, then opens the window, acts on
 * the tree view, path bar or sort preferences, and reads back the folders, the item list and the
 * stored preferences. The grouping goes in before the window opens, so that the first tree is
 * built with it. Folder nodes last only until the next rebuild, so helpers look folders up by
 * title path, while remembered state goes by identifier. Work the window puts off is run by
 * runFollowUpSteps before its results are checked.
 */
#include "../shell/CBDocumentFixture.h"
#include "CBFixtureCollection.h"
#include "CBMainWindowSteps.h"

#include "mainwindow/CBFolder.h"
#include "mainwindow/CBFolderGroupSet.h"
#include "mainwindow/CBFolderTreeModel.h"
#include "mainwindow/CBLayoutWindowController.h"
#include "mainwindow/CBPathControl.h"
#include "platform/CBTreeController.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QToolButton>
#include <QTest>
#include <QTreeView>

// The folder pane inside the main window, on a small collection opened as a document: the tree's
// memory of expanded and selected folders across rebuilds, the collection-status filter, lazy
// building through the tree view and the path bar.

class CBFolderPaneWindowTest : public CBDocumentFixture
{
protected:
    // The base set-up comes first because the delegate and the defaults used here belong to the
    // fixture it prepares. The folder order is fixed to ascending (1), which the expected order
    // "[None]", "Jazz", "Rock" and the first toggle of the order button both rely on.
    void SetUp() override
    {
        CBDocumentFixture::SetUp();
        delegate.initFieldNameMetadata();
        defaults().setObject(1, QStringLiteral("kPreferencesFoldersAsc"));
    }

    // The window goes before the document because it was handed only a plain pointer to it in
    // openWindow. Both go before the base fixture takes down what they were opened on.
    void TearDown() override
    {
        window.reset();
        document.reset();
        CBDocumentFixture::TearDown();
    }

    // Five albums in two genres and two formats, of every collection status.
    QString makeCollection()
    {
        const QString package = path(QStringLiteral("Pane.qdbx"));
        const QString error = CBFixtureCollection::write(package, {
            {.title = "Abbey Road", .genre = "Rock", .format = "CD", .status = 2},
            {.title = "Let It Be", .genre = "Rock", .format = "Vinyl", .status = 1},
            {.title = "Kind of Blue", .genre = "Jazz", .format = "CD", .status = 2},
            {.title = "Blue Train", .genre = "Jazz", .format = "CD", .status = 3},
            {.title = "Silence", .format = "CD", .status = 0},
        });
        // write answers with an error text, empty on success. EXPECT is used because ASSERT
        // returns without a value, which a method returning a QString cannot do.
        EXPECT_EQ(error, QString()) << str(error);
        return package;
    }

    // The grouping Genre → Format made current for the album tree.
    void groupByGenreAndFormat()
    {
        // storeSets takes a whole list of sets, so the single set is put in a vector. The
        // reference taken below points at the heap object, not at the vector's slot.
        std::vector<std::unique_ptr<CBFolderGroupSet>> sets;
        sets.push_back(std::make_unique<CBFolderGroupSet>());
        CBFolderGroupSet& set = *sets.back();
        set.setFolderSetName(QStringLiteral("Genre and format"));
        QList<CBFolderGroupPtr> levels;
        // The order of the keys is the nesting of the tree: genres under the root, formats under
        // each genre. "Rock" therefore gets "CD" and "Vinyl", and "Jazz" gets "CD" alone.
        for (const char* key : {"Genre", "Format"}) {
            auto level = std::make_shared<CBFolderGroup>();
            level->setFolderKey(QString::fromLatin1(key));
            levels.append(level);
        }
        set.setSelectedFolders(levels);
        CBFolderGroupSet::storeSets(sets, CBFolderGroupSet::preferenceKeyForTreeType(0), nullptr);
        // Storing the set does not select it; this second entry names it as current by its UUID.
        // The "_0" at the end of the key is the same tree type 0 that the set was stored under,
        // and the two must agree.
        defaults().setObject(set.UUID(), QStringLiteral("kPreferencesCurrentFolderSet_0"));
    }

    // The window on the opened collection, its first rebuild and restore done.
    void openWindow()
    {
        // The order matters: the document has to exist before the window is given it, and the
        // put-off steps have to run before the root folder and the tree model are looked at.
        document = openAs<CBMusicDocument>(makeCollection(), false);
        ASSERT_TRUE(document);
        window = std::make_unique<CBLayoutWindowControllerMusic>();
        window->setDocument(document.get());
        runFollowUpSteps();
        ASSERT_TRUE(window->orderedFolder);
        ASSERT_TRUE(window->folderTreeModel);
    }

    // Replaces the whole tree and lets the put-off restoring of expanded and selected folders
    // finish. Folder pointers and model indexes taken earlier are stale afterwards and must be
    // looked up again.
    void rebuild()
    {
        window->reloadOutlineView();
        runFollowUpSteps();
    }

    // Walks down from the root by display title, one path part per level: "Rock/Vinyl" goes root,
    // "Rock", "Vinyl". An empty path gives the root. A title that is not found gives null, and the
    // guard on folder keeps it null for the remaining parts. Children are only looked at, not
    // built, so a folder whose parent has no child list yet is not found.
    CBFolder* folderTitled(const QString& path)
    {
        CBFolder* folder = window->orderedFolder.get();
        for (const QString& title : path.split(u'/', Qt::SkipEmptyParts)) {
            CBFolder* found = nullptr;
            if (folder && folder->childFolders())
                for (CBFolder* child : *folder->childFolders())
                    if (child->folderDisplayName() == title)
                        found = child;
            folder = found;
        }
        return folder;
    }

    // Looks the folder up anew on each call, so the index belongs to the tree that is current at
    // that moment.
    QModelIndex rowOf(const QString& path) { return window->folderTreeModel->revealFolder(folderTitled(path)); }

    // Reads the remembered identifiers from the document's preferences rather than from the view,
    // in their stored order. A preference that was never set gives an empty list.
    QStringList storedExpanded()
    {
        QStringList ids;
        for (const QVariant& id : document->preferenceForKey(QStringLiteral("kPreferencesOutlineExpandedFolders_0")).toList())
            ids.append(id.toString());
        return ids;
    }

    QString titleOfIdentifier(const QString& identifier)
    {
        CBFolder* folder = window->orderedFolder->folderWithIdentifier(identifier);
        return folder ? folder->folderDisplayName() : QStringLiteral("(none)");
    }

    // Declared before the window so that, members being destroyed in reverse order, the document
    // outlives it here too.
    std::shared_ptr<CBMusicDocument> document;
    std::unique_ptr<CBLayoutWindowControllerMusic> window;
};

// Covers the round trip of the pane's memory: the view's signals write identifiers to the
// document, a rebuild frees the nodes, and the new tree is opened and selected from the stored
// identifiers alone.
TEST_F(CBFolderPaneWindowTest, ExpandedAndSelectedFoldersComeBackByIdentifierAfterARebuild)
{
    groupByGenreAndFormat();
    openWindow();
    QTreeView* tree = window->outlineView;
    EXPECT_EQ(window->selectedTreeFolder(), window->orderedFolder.get()) << "nothing stored: row 0";

    // Expanding appends each identifier once, in the order expanded; collapsing removes it.
    const QString rock = folderTitled(QStringLiteral("Rock"))->identifier();
    // Kept as strings, since the nodes themselves do not survive the rebuild further down.
    const QString jazz = folderTitled(QStringLiteral("Jazz"))->identifier();
    tree->expand(rowOf(QStringLiteral("Rock")));
    tree->expand(rowOf(QStringLiteral("Jazz")));
    // The stored list runs through [rock, jazz], then [rock] after this collapse, [rock, jazz]
    // after Jazz opens again, [jazz] once Rock closes and [jazz, rock] once it reopens. The last
    // expand acts on an open row and must not add a second entry.
    tree->collapse(rowOf(QStringLiteral("Jazz")));
    tree->expand(rowOf(QStringLiteral("Jazz")));
    tree->collapse(rowOf(QStringLiteral("Rock")));
    tree->expand(rowOf(QStringLiteral("Rock")));
    tree->expand(rowOf(QStringLiteral("Rock")));
    EXPECT_EQ(storedExpanded(), (QStringList{jazz, rock}));

    ASSERT_TRUE(window->selectTreeFolder(folderTitled(QStringLiteral("Rock/Vinyl"))));
    const QString vinyl = folderTitled(QStringLiteral("Rock/Vinyl"))->identifier();
    EXPECT_EQ(document->preferenceForKey(QStringLiteral("kPreferencesOutlineSelectedFolder_0")).toString(), vinyl);
    EXPECT_EQ(window->currentSelectedFolder, folderTitled(QStringLiteral("Rock/Vinyl")));

    // A new tree: other nodes, found again by identifier.
    // Marked rather than compared by address: the new root may take the old one's freed memory.
    window->orderedFolder->setFolderTitle(QStringLiteral("the old tree"));
    // Nothing in the test touches the view between here and the checks, so rows found open were
    // opened by the restore.
    rebuild();
    EXPECT_NE(window->orderedFolder->folderTitle(), QStringLiteral("the old tree"));
    EXPECT_TRUE(tree->isExpanded(rowOf(QStringLiteral("Rock"))));
    EXPECT_TRUE(tree->isExpanded(rowOf(QStringLiteral("Jazz"))));
    EXPECT_FALSE(tree->isExpanded(rowOf(QStringLiteral("[None]"))));
    ASSERT_TRUE(window->selectedTreeFolder());
    EXPECT_EQ(window->selectedTreeFolder()->identifier(), vinyl);
    EXPECT_EQ(window->currentSelectedFolder, folderTitled(QStringLiteral("Rock/Vinyl")));
    EXPECT_EQ(window->folderIdentifier, vinyl);
    EXPECT_EQ(storedExpanded(), (QStringList{jazz, rock})) << "restoring adds nothing";
    // The item views show the folder's album.
    ASSERT_TRUE(window->itemsTreeController());
    const QList<CBObject*> shown = window->itemsTreeController()->content();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first()->valueForKey(QStringLiteral("Title")).toString(), QStringLiteral("Let It Be"));

    // Identifiers of folders that are gone are skipped; a selection that is gone leaves row 0.
    document->setPreference(QVariantList{QStringLiteral("0_77"), jazz}, QStringLiteral("kPreferencesOutlineExpandedFolders_0"));
    // An identifier is its parent's identifier with a number added, the root being "0". With three
    // genres there is no child numbered 77, so neither "0_77" nor "0_77_1" can be found.
    document->setPreference(QStringLiteral("0_77_1"), QStringLiteral("kPreferencesOutlineSelectedFolder_0"));
    rebuild();
    EXPECT_TRUE(tree->isExpanded(rowOf(QStringLiteral("Jazz"))));
    // Rock was open in the view just before the rebuild, but its identifier is no longer in the
    // stored list. The stored list decides, not the view's last state.
    EXPECT_FALSE(tree->isExpanded(rowOf(QStringLiteral("Rock"))));
    EXPECT_EQ(window->selectedTreeFolder(), window->orderedFolder.get());
}

// Follows parsedSubFolders, which tells whether a folder has run its own lazy step. Expanding or
// selecting one genre must leave its siblings untouched.
TEST_F(CBFolderPaneWindowTest, FoldersAreBuiltWhenExpandedOrSelectedAndNoSooner)
{
    groupByGenreAndFormat();
    openWindow();
    // The genres are already there as rows after opening, but none has been opened itself. Looking
    // them up by title must not change that.
    for (const char* genre : {"[None]", "Jazz", "Rock"})
        EXPECT_FALSE(folderTitled(QString::fromLatin1(genre))->parsedSubFolders()) << genre;

    window->outlineView->expand(rowOf(QStringLiteral("Jazz")));
    EXPECT_TRUE(folderTitled(QStringLiteral("Jazz"))->parsedSubFolders());
    EXPECT_EQ(window->folderTreeModel->rowCount(rowOf(QStringLiteral("Jazz"))), 1) << "CD";
    EXPECT_FALSE(folderTitled(QStringLiteral("Rock"))->parsedSubFolders());

    // Selecting builds the folder's children as expanding does, yet leaves the row closed, so the
    // two effects are checked apart.
    window->selectTreeFolder(folderTitled(QStringLiteral("Rock")));
    EXPECT_TRUE(folderTitled(QStringLiteral("Rock"))->parsedSubFolders());
    EXPECT_EQ(window->folderTreeModel->rowCount(rowOf(QStringLiteral("Rock"))), 2) << "CD, Vinyl";
    EXPECT_FALSE(window->outlineView->isExpanded(rowOf(QStringLiteral("Rock"))));
    EXPECT_FALSE(folderTitled(QStringLiteral("[None]"))->parsedSubFolders());

    // The double-click action opens and closes a folder.
    window->outlineView->setCurrentIndex(rowOf(QStringLiteral("[None]")));
    // The action takes no folder and works on the tree's current row, so the row has to be made
    // current first. The second call finds the row open and closes it.
    window->outlineViewDidDoubleClicked();
    EXPECT_TRUE(window->outlineView->isExpanded(rowOf(QStringLiteral("[None]"))));
    EXPECT_TRUE(folderTitled(QStringLiteral("[None]"))->parsedSubFolders());
    window->outlineViewDidDoubleClicked();
    EXPECT_FALSE(window->outlineView->isExpanded(rowOf(QStringLiteral("[None]"))));
}

// Changing the status filter is costly because it rebuilds the tree, so setting the group already
// in force must do nothing. The root's title serves as the sign: it survives when the root is kept
// and is lost when a new root is made.
TEST_F(CBFolderPaneWindowTest, TheCollectionStatusGroupRebuildsOnlyWhenItChanges)
{
    groupByGenreAndFormat();
    openWindow();
    ASSERT_EQ(window->collectionStatusGroup(), 0);
    EXPECT_EQ(window->orderedFolder->numberOfCollectibles(), 5);
    // A mark on the root shows whether the tree was built again.
    const QString mark = QStringLiteral("this tree");
    window->orderedFolder->setFolderTitle(mark);

    // Group 0 is already in force and lets all five albums through, so the marked root must still
    // be there even after the put-off steps had their chance to run.
    window->setCollectionStatusGroup(0);
    runFollowUpSteps();
    EXPECT_EQ(window->orderedFolder->folderDisplayName(), mark) << "the same group: no rebuild";

    struct Case
    {
        int group;
        int items;
    } cases[] = {{1, 3}, {2, 1}, {13, 1}, {0, 5}};
    // Each group differs from the one before it, starting from 0, so every first setting must
    // rebuild and every repeat must not. The last case returns to 0 and shows that all five albums
    // come back after narrower filters.
    for (const Case& c : cases) {
        window->orderedFolder->setFolderTitle(mark);
        window->setCollectionStatusGroup(c.group);
        runFollowUpSteps();
        EXPECT_NE(window->orderedFolder->folderDisplayName(), mark) << c.group;
        EXPECT_EQ(window->orderedFolder->numberOfCollectibles(), c.items) << c.group;
        // No folder selection was stored, so the root is selected after each rebuild and the item
        // list has to match the root's own count.
        EXPECT_EQ(window->itemsTreeController()->content().size(), c.items) << c.group;
        EXPECT_EQ(document->applicationPreferenceForKey(QStringLiteral("kPreferencesCollectionStatusGroup")).toInt(), c.group);
        window->orderedFolder->setFolderTitle(mark);
        window->setCollectionStatusGroup(c.group);
        runFollowUpSteps();
        EXPECT_EQ(window->orderedFolder->folderDisplayName(), mark) << c.group << ": set again, no rebuild";
    }
}

// The bar holds one button for the root and one for each folder down to the selected one, and a
// click selects the folder its button stands for.
TEST_F(CBFolderPaneWindowTest, ThePathBarShowsTheSelectedFolderAndSelectsWhatIsClicked)
{
    groupByGenreAndFormat();
    openWindow();
    ASSERT_TRUE(window->treePathControl);
    // "Jazz/CD" can be found without opening Jazz first, because the tree makes nodes one level
    // ahead of what has been opened.
    window->selectTreeFolder(folderTitled(QStringLiteral("Jazz/CD")));
    QList<QToolButton*> buttons = window->treePathControl->buttons();
    // Root, "Jazz" and "CD" make three buttons; clicking "Jazz" leaves two and clicking the root
    // leaves one.
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons.at(1)->text(), QStringLiteral("Jazz"));
    EXPECT_EQ(buttons.at(2)->text(), QStringLiteral("CD"));

    buttons.at(1)->click();
    EXPECT_EQ(window->selectedTreeFolder(), folderTitled(QStringLiteral("Jazz")));
    EXPECT_EQ(window->treePathControl->buttons().size(), 2);
    // The buttons are asked for again because the previous click changed the selection and with it
    // the bar; the list taken earlier describes the old path.
    window->treePathControl->buttons().at(0)->click();
    EXPECT_EQ(window->selectedTreeFolder(), window->orderedFolder.get());
    EXPECT_EQ(window->treePathControl->buttons().size(), 1);
}

// groupByGenreAndFormat is left out on purpose, so the structure has no keys and the root, titled
// with the collection's own name, is the only folder to select.
TEST_F(CBFolderPaneWindowTest, WithoutAGroupSetTheRootHoldsEveryItem)
{
    openWindow();
    EXPECT_TRUE(window->getCurrentFolderStructure().isEmpty());
    EXPECT_EQ(window->orderedFolder->folderDisplayName(), document->theCollectionString());
    EXPECT_EQ(window->selectedTreeFolder(), window->orderedFolder.get());
    EXPECT_EQ(window->itemsTreeController()->content().size(), 5);
    // The image views' items are worked out once per selection.
    const QList<CBObject*> images = window->getCollectiblesFromFolder(window->currentSelectedFolder);
    EXPECT_EQ(images.size(), 5);
    ASSERT_TRUE(window->currentCollectiblesForImages.has_value());
    // Asking for the folder's items filled the stored result; this call drops it, so the next
    // request works the items out afresh.
    window->imagesNeedReload();
    EXPECT_FALSE(window->currentCollectiblesForImages.has_value());
}

// Covers both ways a stored sort can be treated: a named column sets the list's descriptors and
// order, while "custom" leaves both as they are.
TEST_F(CBFolderPaneWindowTest, AStoredCustomSortLeavesTheListOrderAlone)
{
    openWindow();
    CBTreeController* items = window->itemsTreeController();

    // By the title column's record and without one, descending.
    for (const QString& header : {QStringLiteral("Title"), QString()}) {
        document->setApplicationPreference(QStringLiteral("Title"), QStringLiteral("kPreferencesListTableSort"));
        document->setApplicationPreference(false, QStringLiteral("kPreferencesListTableSortAsc"));
        // An invalid QVariant stands for having no header record, which is different from storing
        // an empty text. The sort must then be found from the sort key alone.
        document->setApplicationPreference(header.isEmpty() ? QVariant() : QVariant(header),
                                           QStringLiteral("kPreferencesListTableSortHeader"));
        window->applyPrefsSorting();
        // The stored column comes first and UniqueID is added last, so albums with equal titles
        // still get a definite order.
        ASSERT_EQ(window->listSortDescriptors().size(), 2);
        EXPECT_EQ(window->listSortDescriptors().first().key(), QStringLiteral("Title"));
        EXPECT_FALSE(window->listSortDescriptors().first().ascending());
        EXPECT_EQ(window->listSortDescriptors().last().key(), QStringLiteral("UniqueID"));
        QStringList titles;
        for (CBTreeNode* node : items->arrangedObjects()->childNodes())
            titles.append(node->representedObject()->valueForKey(QStringLiteral("Title")).toString());
        EXPECT_EQ(titles, (QStringList{QStringLiteral("Silence"), QStringLiteral("Let It Be"), QStringLiteral("Kind of Blue"),
                                       QStringLiteral("Blue Train"), QStringLiteral("Abbey Road")}))
            << str(header);
    }

    // "custom": a sort-field set sorts the list; the stored sort is not applied.
    const QList<CBSortDescriptor> before = window->listSortDescriptors();
    document->setApplicationPreference(QStringLiteral("custom"), QStringLiteral("kPreferencesListTableSort"));
    // The stored direction is turned to ascending as well. Were the custom entry applied as a sort
    // by title, "Abbey Road" would come first instead of "Silence".
    document->setApplicationPreference(true, QStringLiteral("kPreferencesListTableSortAsc"));
    window->applyPrefsSorting();
    EXPECT_EQ(window->listSortDescriptors(), before);
    EXPECT_EQ(items->arrangedObjects()->childObject(0)->valueForKey(QStringLiteral("Title")).toString(), QStringLiteral("Silence"));
}

// Counts notifications of arrangedObjects to tell a real sort from a request that was skipped.
// Within one turn of the event loop a repeated request is dropped; after the loop has run, the
// same request sorts again even though no preference changed.
TEST_F(CBFolderPaneWindowTest, TheStoredSortAskedForTwiceInOneTurnSortsOnceAndAgainLater)
{
    openWindow();
    CBTreeController* items = window->itemsTreeController();
    int rebuilt = 0;
    const int token = items->addObserver(QStringLiteral("arrangedObjects"), [&](CBObject*, const QString&) { ++rebuilt; });
    auto titles = [items] {
        QStringList out;
        for (CBTreeNode* node : items->arrangedObjects()->childNodes())
            out.append(node->representedObject()->valueForKey(QStringLiteral("Title")).toString());
        return out;
    };
    document->setApplicationPreference(QStringLiteral("Title"), QStringLiteral("kPreferencesListTableSort"));
    document->setApplicationPreference(true, QStringLiteral("kPreferencesListTableSortAsc"));
    document->setApplicationPreference(QStringLiteral("Title"), QStringLiteral("kPreferencesListTableSortHeader"));
    // Opening the columns applies it, and the document asks again at once: one new order.
    window->applyPrefsSorting();
    window->applyPrefsSorting();
    EXPECT_EQ(rebuilt, 1);
    EXPECT_EQ(titles(), (QStringList{"Abbey Road", "Blue Train", "Kind of Blue", "Let It Be", "Silence"}));

    // In a later turn values may have changed: asked again, it sorts again.
    QCoreApplication::processEvents();
    auto* first = items->arrangedObjects()->childObject(0);
    first->setValueForKey(QStringLiteral("Zebra Road"), QStringLiteral("Title"));
    // Set back after the title was changed, so that only notifications from the sort itself are
    // counted. "Abbey Road" was first; as "Zebra Road" it has to move to the end.
    rebuilt = 0;
    window->applyPrefsSorting();
    EXPECT_EQ(rebuilt, 1);
    EXPECT_EQ(titles(), (QStringList{"Blue Train", "Kind of Blue", "Let It Be", "Silence", "Zebra Road"}));
    // The observer writes to a local variable by reference, and the controller lives on until
    // TearDown, so the observer must be gone before this method returns.
    items->removeObserver(token);
}

// Each toggle has to change three things together: the stored preference, the button's image and
// the order of the genres. The preference goes 1, 0, 1, starting from the value set in SetUp.
TEST_F(CBFolderPaneWindowTest, TogglingTheFolderOrderTwiceReturnsToTheFirstOrderAndImage)
{
    groupByGenreAndFormat();
    openWindow();
    // Reads the root through the window on each call, so it stays usable when a toggle replaces
    // the tree.
    auto genres = [this] {
        QStringList titles;
        for (CBFolder* genre : *window->orderedFolder->childFolders())
            titles.append(genre->folderDisplayName());
        return titles;
    };
    const QStringList ascending{QStringLiteral("[None]"), QStringLiteral("Jazz"), QStringLiteral("Rock")};
    ASSERT_EQ(genres(), ascending);
    ASSERT_TRUE(window->foldersAscButton);

    window->updateFoldersAsc();
    runFollowUpSteps();
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("kPreferencesFoldersAsc")), 0);
    EXPECT_EQ(window->foldersAscButton->property("imageName").toString(), QStringLiteral("icon_sort_desc"));
    EXPECT_EQ(genres(), (QStringList{QStringLiteral("Rock"), QStringLiteral("Jazz"), QStringLiteral("[None]")}));

    window->updateFoldersAsc();
    runFollowUpSteps();
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("kPreferencesFoldersAsc")), 1);
    EXPECT_EQ(window->foldersAscButton->property("imageName").toString(), QStringLiteral("icon_sort_asc"));
    EXPECT_EQ(genres(), ascending);
}

// In this layout the item list shows a folder with children through a separate top node,
// twoPanelRootFolder, which lists the very same child nodes as the tree. It owns no copies, so it
// depends on the tree it was made from.
TEST_F(CBFolderPaneWindowTest, InATwoPanelLayoutAFolderWithSubFoldersIsListedAsOneTopNode)
{
    groupByGenreAndFormat();
    openWindow();
    window->switchToLayout(5, true, false);
    ASSERT_TRUE(window->is2Layout());
    CBTreeController* items = window->itemsTreeController();

    window->selectTreeFolder(folderTitled(QStringLiteral("Rock")));
    CBFolder* rock = folderTitled(QStringLiteral("Rock"));
    ASSERT_EQ(items->content().size(), 1);
    auto* top = dynamic_cast<CBFolder*>(items->content().first());
    ASSERT_TRUE(top);
    EXPECT_EQ(top, window->twoPanelRootFolder.get());
    EXPECT_EQ(top->folderDisplayName(), document->theCollectionString());
    ASSERT_TRUE(top->childFolders());
    // Compares the lists of pointers, so equal titles would not be enough: both must hold the same
    // nodes.
    EXPECT_EQ(*top->childFolders(), *rock->childFolders());

    // A folder without sub-folders lists its items.
    window->selectTreeFolder(folderTitled(QStringLiteral("Rock/Vinyl")));
    // The size is 1 here as it was for Rock, so it proves nothing alone. The album's title and the
    // empty twoPanelRootFolder show that an item is listed and not a top node.
    ASSERT_EQ(items->content().size(), 1);
    EXPECT_EQ(items->content().first()->valueForKey(QStringLiteral("Title")).toString(), QStringLiteral("Let It Be"));
    EXPECT_FALSE(window->twoPanelRootFolder);

    // A rebuild lets go of the list's top node before the tree it lists goes.
    window->selectTreeFolder(folderTitled(QStringLiteral("Jazz")));
    ASSERT_TRUE(window->twoPanelRootFolder);
    rebuild();
    ASSERT_EQ(items->content().size(), 1);
    // Jazz is selected again by its identifier, and the new top node must list the children of the
    // new tree. Both sides are looked up after the rebuild for that reason.
    EXPECT_EQ(*window->twoPanelRootFolder->childFolders(), *folderTitled(QStringLiteral("Jazz"))->childFolders());
}

// Repeats with real mouse events what the other tests do through calls, which is why the window
// has to be shown: rows need a laid-out rectangle to be clicked.
TEST_F(CBFolderPaneWindowTest, ClickingAFoldersArrowBuildsItsRowsAndRemembersIt)
{
    groupByGenreAndFormat();
    openWindow();
    window->showWindow();
    QTreeView* tree = window->outlineView;
    // The panes take their sizes in steps put off after the window shows; the rows stay put after.
    runFollowUpSteps();
    // The index is kept across the clicks. That holds because no rebuild happens in between and
    // the expanded rows go in below Jazz, which leaves its row number and its rectangle where they
    // were.
    const QModelIndex jazz = rowOf(QStringLiteral("Jazz"));
    const QRect row = tree->visualRect(jazz);
    ASSERT_FALSE(row.isEmpty());
    ASSERT_FALSE(folderTitled(QStringLiteral("Jazz"))->parsedSubFolders());

    // The arrow sits in the indentation left of the row's text.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(row.left() - tree->indentation() / 2, row.center().y()));
    QCoreApplication::processEvents();
    EXPECT_TRUE(tree->isExpanded(jazz));
    EXPECT_TRUE(folderTitled(QStringLiteral("Jazz"))->parsedSubFolders());
    EXPECT_EQ(window->folderTreeModel->rowCount(jazz), 1);
    EXPECT_EQ(storedExpanded(), QStringList{folderTitled(QStringLiteral("Jazz"))->identifier()});

    // A click on the row selects it: the path bar and the item views follow.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(window->selectedTreeFolder(), folderTitled(QStringLiteral("Jazz")));
    // Selecting the genre lists the albums of all its formats: "Kind of Blue" and "Blue Train".
    EXPECT_EQ(window->itemsTreeController()->content().size(), 2);
    ASSERT_EQ(window->treePathControl->buttons().size(), 2);
    EXPECT_EQ(window->treePathControl->buttons().at(1)->text(), QStringLiteral("Jazz"));
}
