#include "../shell/CBDocumentFixture.h"
#include "CBFixtureCollection.h"
#include "CBMainWindowSteps.h"

#include "mainwindow/CBFolder.h"
#include "mainwindow/CBFolderGroupSet.h"
#include "mainwindow/CBFolderTreeModel.h"
#include "mainwindow/CBLayoutWindowController.h"
#include "mainwindow/CBOutlineMainList.h"
#include "platform/CBTreeController.h"
#include "platform/CBTreeItemModel.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QTreeView>

// Albums dragged from the list onto folders, in the window on a collection opened as a document:
// through the folder tree's and the list's own drop handling, saved and rebuilt.

class CBFolderDropsWindowTest : public CBDocumentFixture
{
protected:
    void SetUp() override
    {
        CBDocumentFixture::SetUp();
        delegate.initFieldNameMetadata();
        // The list's columns come from the program's default column set.
        defaults().registerDefaultsFromFile(QStringLiteral(":/resources/Defaults.plist"));
        defaults().setObject(1, QStringLiteral("kPreferencesFoldersAsc"));
        defaults().setObject(1, QStringLiteral("kPreferencesAfterEditing"));
    }

    void TearDown() override
    {
        defaults().removeObjectForKey(QStringLiteral("kPreferencesAfterEditing"));
        CBDocumentFixture::TearDown();
    }

    // Kind of Blue on the label Blue Note, Homework on Sony; the others without a label.
    QString makeCollection()
    {
        const QString package = path(QStringLiteral("Drops.qdbx"));
        const QString error = CBFixtureCollection::write(package, {
            {.title = "Abbey Road", .genre = "Rock", .status = 2},
            {.title = "Kind of Blue", .genre = "Jazz", .status = 2},
            {.title = "Homework", .genre = "Electronic", .status = 2},
            {.title = "Untitled Demo", .status = 2},
        });
        EXPECT_EQ(error, QString()) << str(error);
        return package;
    }

    void groupBy(const char* key)
    {
        std::vector<std::unique_ptr<CBFolderGroupSet>> sets;
        sets.push_back(std::make_unique<CBFolderGroupSet>());
        CBFolderGroupSet& set = *sets.back();
        set.setFolderSetName(QString::fromLatin1(key));
        auto level = std::make_shared<CBFolderGroup>();
        level->setFolderKey(QString::fromLatin1(key));
        set.setSelectedFolders({level});
        CBFolderGroupSet::storeSets(sets, CBFolderGroupSet::preferenceKeyForTreeType(0), nullptr);
        defaults().setObject(set.UUID(), QStringLiteral("kPreferencesCurrentFolderSet_0"));
    }

    // The collection opened with its window, the labels given, the tree rebuilt in the layout.
    void openWindow(int layout = 0)
    {
        document = open(makeCollection());
        ASSERT_TRUE(document);
        window = dynamic_cast<CBLayoutWindowControllerMusic*>(document->layoutController());
        ASSERT_TRUE(window);
        window->window()->resize(1200, 800);
        runFollowUpSteps();
        CBManagedObjectContext* context = document->managedObjectContext();
        bool added = false;
        auto* blueNote = dynamic_cast<CBManagedObject*>(
            CBItem::objectWithEntityName(QStringLiteral("Label"), QStringLiteral("DisplayName"), QStringLiteral("Blue Note"), context, &added));
        auto* sony = dynamic_cast<CBManagedObject*>(
            CBItem::objectWithEntityName(QStringLiteral("Label"), QStringLiteral("DisplayName"), QStringLiteral("Sony"), context, &added));
        ASSERT_TRUE(blueNote && sony);
        album("Kind of Blue")->setValueForKey(CBVariant(blueNote), QStringLiteral("Label"));
        album("Homework")->setValueForKey(CBVariant(sony), QStringLiteral("Label"));
        QString error;
        ASSERT_TRUE(context->save(&error)) << str(error);
        if (layout != window->layout()) {
            window->switchToLayout(layout, true, false);
            runFollowUpSteps();
        }
        window->reloadOutlineView();
        runFollowUpSteps();
        ASSERT_TRUE(window->orderedFolder);
    }

    CBAlbum* album(const char* title) { return albumTitled(document, QString::fromLatin1(title)); }

    static QString label(const CBObject* album) { return album->valueForKeyPath(QStringLiteral("Label.DisplayName")).toString(); }

    static QString genres(const CBObject* album)
    {
        QStringList names;
        for (const QVariant& genre : album->valueForKey(QStringLiteral("Genres")).toList())
            names.append(CBObjectFromVariant(genre)->valueForKey(QStringLiteral("DisplayName")).toString());
        std::sort(names.begin(), names.end());
        return names.join(u',');
    }

    CBFolder* treeFolder(const QString& title)
    {
        if (window->orderedFolder->childFolders())
            for (CBFolder* child : *window->orderedFolder->childFolders())
                if (child->folderDisplayName() == title)
                    return child;
        return nullptr;
    }

    // The list's row of the object, below `parent`.
    QModelIndex listRow(CBObject* object, const QModelIndex& parent = {})
    {
        CBTreeItemModel* model = window->listModel();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (model->objectAtIndex(index) == object)
                return index;
        }
        return {};
    }

    // The list's rows of the albums selected and dragged, as the list starts a drag.
    void dragFromList(const QList<QModelIndex>& rows)
    {
        QItemSelectionModel* selection = window->listTableView->selectionModel();
        selection->clearSelection();
        for (const QModelIndex& row : rows)
            selection->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        window->outlineViewDraggingSessionWillBegin(selection->selectedRows());
    }

    // Enter, move and drop at the centre of the row, as the system delivers a drag over a view:
    // whether each was taken.
    struct DropSteps
    {
        bool entered = false;
        bool moved = false;
        bool dropped = false;
    };
    static DropSteps dropAt(QAbstractItemView* view, const QPoint& point)
    {
        QMimeData data;
        data.setData(CBLayoutWindowController::mainViewPboardType(), QByteArray());
        DropSteps steps;
        QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &enter);
        steps.entered = enter.isAccepted();
        QDragMoveEvent move(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &move);
        steps.moved = move.isAccepted();
        QDropEvent drop(QPointF(point), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &drop);
        steps.dropped = drop.isAccepted();
        return steps;
    }

    CBDocument* document = nullptr;
    CBLayoutWindowControllerMusic* window = nullptr;
};

// An album without a label stopped the whole drop (nothing saved, no rebuild) as soon as it was
// reached: such an album could never be dropped onto a label.
TEST_F(CBFolderDropsWindowTest, AlbumsWithAndWithoutALabelDroppedOnALabelInTheTreeGetItSavedAndTheTreeRebuilt)
{
    groupBy("Label");
    openWindow();
    // The root's list holds every album.
    const QModelIndex abbey = listRow(album("Abbey Road"));
    const QModelIndex homework = listRow(album("Homework"));
    ASSERT_TRUE(abbey.isValid() && homework.isValid());
    dragFromList({abbey, homework});
    EXPECT_EQ(window->theDraggedItems, (QList<CBObject*>{album("Abbey Road"), album("Homework")}));

    const QRect row = window->outlineView->visualRect(window->folderTreeModel->revealFolder(treeFolder(QStringLiteral("Blue Note"))));
    ASSERT_FALSE(row.isEmpty());
    const DropSteps steps = dropAt(window->outlineView, row.center());
    EXPECT_TRUE(steps.entered);
    EXPECT_TRUE(steps.moved);
    EXPECT_TRUE(steps.dropped);
    runFollowUpSteps();

    EXPECT_EQ(label(album("Abbey Road")), "Blue Note");
    EXPECT_EQ(label(album("Homework")), "Blue Note");
    EXPECT_EQ(label(album("Untitled Demo")), "");
    EXPECT_FALSE(document->managedObjectContext()->hasChanges());
    ASSERT_TRUE(treeFolder(QStringLiteral("Blue Note")));
    EXPECT_EQ(treeFolder(QStringLiteral("Blue Note"))->numberOfCollectibles(), 3);
    // The tree is rebuilt: Sony lost its only album and its folder is gone; the target is found
    // again and selected.
    EXPECT_FALSE(treeFolder(QStringLiteral("Sony")));
    ASSERT_TRUE(window->selectedTreeFolder());
    EXPECT_EQ(window->selectedTreeFolder()->folderDisplayName(), "Blue Note");

    // What was saved is in the store: a second reading of the collection sees it.
    const QString package = document->filePath();
    window = nullptr;
    document->close();
    runUntilClosedWindowsAreGone();
    document = open(package);
    ASSERT_TRUE(document);
    EXPECT_EQ(label(album("Abbey Road")), "Blue Note");
    EXPECT_EQ(label(album("Homework")), "Blue Note");
}

TEST_F(CBFolderDropsWindowTest, TheTreeTakesDropsOnFoldersButNotOnTheRootAndSelectsOnlyWhenAskedTo)
{
    groupBy("Genre");
    openWindow();
    dragFromList({listRow(album("Untitled Demo"))});
    CBFolder* root = window->orderedFolder.get();
    EXPECT_EQ(window->sourceListValidateDrop(nullptr, -1), CBLayoutWindowController::kDragOperationNone);
    EXPECT_EQ(window->sourceListValidateDrop(root, -1), CBLayoutWindowController::kDragOperationGeneric);
    EXPECT_FALSE(window->sourceListAcceptDrop(root, -1));
    EXPECT_FALSE(document->managedObjectContext()->hasChanges());

    // Without kPreferencesAfterEditing 1 the tree keeps its selection (the root).
    defaults().setObject(0, QStringLiteral("kPreferencesAfterEditing"));
    ASSERT_TRUE(window->sourceListAcceptDrop(treeFolder(QStringLiteral("Jazz")), -1));
    runFollowUpSteps();
    EXPECT_EQ(genres(album("Untitled Demo")), "Jazz");
    EXPECT_EQ(window->selectedTreeFolder(), window->orderedFolder.get());
}

// The reload after a drop on the list rebuilds the list's rows while the drop is being handled.
TEST_F(CBFolderDropsWindowTest, InTheTwoPanelListAnAlbumDroppedOnAGenreRowGetsItAndTheListSurvivesTheReload)
{
    groupBy("Genre");
    openWindow(5);
    ASSERT_TRUE(window->is2Layout());
    // The list starts drags from its rows and takes drops.
    EXPECT_TRUE(window->listTableView->dragEnabled());
    EXPECT_TRUE(window->listTableView->acceptDrops());
    EXPECT_TRUE(window->listModel()->flags(window->listModel()->index(0, 0)) & Qt::ItemIsDragEnabled);
    const QString treeSelection = document->preferenceForKey(QStringLiteral("kPreferencesOutlineSelectedFolder_0")).toString();
    CBOutlineMainList* list = window->listTableView;
    // The top node holds the genre folders; Rock holds Abbey Road.
    const QModelIndex top = window->listModel()->index(0, 0);
    list->expand(top);
    CBFolder* rockFolder = nullptr;
    CBFolder* jazzFolder = nullptr;
    for (int row = 0; row < window->listModel()->rowCount(top); ++row) {
        auto* folder = dynamic_cast<CBFolder*>(window->listModel()->objectAtIndex(window->listModel()->index(row, 0, top)));
        if (folder && folder->folderDisplayName() == QStringLiteral("Rock"))
            rockFolder = folder;
        if (folder && folder->folderDisplayName() == QStringLiteral("Jazz"))
            jazzFolder = folder;
    }
    ASSERT_TRUE(rockFolder && jazzFolder);
    const QModelIndex rock = listRow(rockFolder, top);
    list->expand(rock);
    const QModelIndex abbey = listRow(album("Abbey Road"), rock);
    ASSERT_TRUE(abbey.isValid());
    dragFromList({abbey});
    EXPECT_EQ(window->theDraggedItemsParent, rockFolder);

    const QRect row = list->visualRect(listRow(jazzFolder, top));
    ASSERT_FALSE(row.isEmpty());
    const DropSteps steps = dropAt(list, row.center());
    EXPECT_TRUE(steps.entered);
    EXPECT_TRUE(steps.moved);
    EXPECT_TRUE(steps.dropped);
    runFollowUpSteps();

    EXPECT_EQ(genres(album("Abbey Road")), "Jazz,Rock");
    EXPECT_FALSE(document->managedObjectContext()->hasChanges());
    // The list shows the rebuilt tree's folders, the target selected again; the tree's own
    // selection is not the drop's business in this layout.
    const QList<CBObject*> selected = window->itemsTreeController()->selectedObjects();
    ASSERT_EQ(selected.size(), 1);
    auto* jazzAgain = dynamic_cast<CBFolder*>(selected.first());
    ASSERT_TRUE(jazzAgain);
    EXPECT_EQ(jazzAgain->folderDisplayName(), "Jazz");
    EXPECT_EQ(jazzAgain->rootItems().size(), 2);
    EXPECT_EQ(document->preferenceForKey(QStringLiteral("kPreferencesOutlineSelectedFolder_0")).toString(), treeSelection);

    // A rebuild during a drag takes the dragged folder rows away: the drag is forgotten.
    const QModelIndex topAgain = window->listModel()->index(0, 0);
    list->expand(topAgain);
    dragFromList({window->listModel()->index(0, 0, topAgain)});
    ASSERT_EQ(window->theDraggedItems.size(), 1);
    window->reloadOutlineView();
    EXPECT_TRUE(window->theDraggedItems.isEmpty());
    EXPECT_EQ(window->theDraggedItemsParent, nullptr);
    runFollowUpSteps();
}

TEST_F(CBFolderDropsWindowTest, TheListRefusesDropsBetweenTopRowsAndTakesDropsOnItemsWithoutChangingThem)
{
    groupBy("Genre");
    openWindow();
    CBOutlineMainList* list = window->listTableView;
    const QModelIndex abbey = listRow(album("Abbey Road"));
    const QModelIndex homework = listRow(album("Homework"));
    dragFromList({abbey});

    // Between rows at the top level, or below the last row: refused.
    EXPECT_EQ(window->outlineViewValidateDrop(QModelIndex(), 1), CBLayoutWindowController::kDragOperationNone);
    int childIndex = 0;
    const QRect below = list->visualRect(homework);
    EXPECT_FALSE(list->proposedDropRow(QPoint(below.center().x(), below.top() + 1), &childIndex).isValid());
    EXPECT_EQ(childIndex, homework.row());
    EXPECT_FALSE(dropAt(list, QPoint(below.center().x(), below.top() + 1)).moved);

    // On another album: taken, nothing changes, the album is to be selected after the reload.
    EXPECT_EQ(list->proposedDropRow(below.center(), &childIndex), homework);
    EXPECT_EQ(childIndex, -1);
    const QString before = genres(album("Homework"));
    EXPECT_EQ(window->outlineViewValidateDrop(homework, -1), CBLayoutWindowController::kDragOperationGeneric);
    EXPECT_TRUE(window->outlineViewAcceptDrop(homework, -1));
    EXPECT_EQ(genres(album("Homework")), before);
    EXPECT_FALSE(document->managedObjectContext()->hasChanges());
    EXPECT_EQ(document->lastCollectiblesToSelect(), QVariantList{CBVariant(album("Homework"))});
    runFollowUpSteps();
}
