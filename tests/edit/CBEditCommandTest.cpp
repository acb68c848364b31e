// The edit command on the main window's selection with the album sheet itself: what the sheet is
// given to step through, and what opens nothing.

#include "../mainwindow/CBMainWindowFixture.h"
#include "CBStoreDump.h"
#include "edit/CBEditItemWithOutlets.h"
#include "mainwindow/CBFolder.h"
#include "mainwindow/CBMainMenuBar.h"
#include "mainwindow/CBOutlineMainList.h"
#include "model/CBTrack.h"
#include "platform/CBArrayController.h"
#include "platform/CBUndoManager.h"
#include "shell/CBWindowController.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QMainWindow>
#include <QMouseEvent>

namespace {

// Runs the edit command of an open collection window against the real album sheet, then checks
// what the sheet was given and which selection, undo state and store content remain once it has
// ended. The fixture opens one collection and its window for each test. A test selects rows in the
// window's tree controller, queues an answer with the shared modal runner, runs the command and
// lets the runner deliver the sheet, which is when the answer runs. The document's edit controller
// is null again after the sheet ends, so the answers copy titles into local lists while it is up
// and the tests compare those lists afterwards.
QStringList titlesOf(const QList<CBObject*>& objects)
{
    QStringList titles;
    // A null entry becomes "(none)" instead of being skipped, so the result keeps one title per
    // object and a comparison shows the gap.
    for (CBObject* object : objects)
        titles.append(object ? object->valueForKey(QStringLiteral("Title")).toString() : QStringLiteral("(none)"));
    return titles;
}

// A sender that says where the list was double-clicked.
class CBClickedList : public CBObject
{
    CB_OBJECT(CBClickedList)
public:
    // -1 is a double click that hit no row, and 0 or more is the row hit. The double-click test
    // sends the default first and then 0.
    int clickedRow = -1;
};

} // namespace

CB_REGISTER_CLASS(CBClickedList, CBObject)
{
    // Makes the field readable by name through a plain CBObject pointer. The static cast relies on
    // the getter being registered for this class alone.
    cls.addKey(QStringLiteral("clickedRow"), [](const CBObject* o) { return QVariant(static_cast<const CBClickedList*>(o)->clickedRow); });
}

class CBEditCommandTest : public CBMainWindowFixture
{
protected:
    void SetUp() override
    {
        CBMainWindowFixture::SetUp();
        // The album sheet itself, not the counting screens.
        CBEditScreens::install(nullptr);
        // Checked after the screens are installed, because the answer depends on the document
        // class and not on an open document. If it were false, the tests below would have no sheet
        // to open.
        ASSERT_TRUE(CBDocument::canEditSelectedRootItems());
        document = open(makeCollection(QStringLiteral("Edits.qdbx"), CBFixtureCollection::screenshotAlbums()));
        ASSERT_TRUE(document);
        window = windowOf(document);
        ASSERT_TRUE(window);
        // The double-click test needs empty space under the last row, and that depends on the
        // height of the window.
        window->window()->resize(1200, 800);
        runFollowUpSteps();
    }

    // The content of this controller is what next and previous step through, and its selection is
    // the item the sheet is on. The tests read it from inside an answer, while the sheet is up.
    CBArrayController* edits() const { return dynamic_cast<CBArrayController*>(document->editObjectsArrayController()); }

    // Selects a genre's folder in the tree so that the list shows its albums. Only the direct
    // children of the ordered folder are searched. A folder without children counts as an empty
    // list, so a missing genre fails at the assertion that prints its name. A failed ASSERT leaves
    // this helper, not the test that called it.
    void showGenre(const QString& genre)
    {
        ASSERT_TRUE(window->orderedFolder);
        CBFolder* found = nullptr;
        for (CBFolder* folder : window->orderedFolder->childFolders().value_or(QList<CBFolder*>()))
            if (folder->folderDisplayName() == genre)
                found = folder;
        ASSERT_TRUE(found) << genre.toStdString();
        window->selectTreeFolder(found);
        runFollowUpSteps();
    }

    // Runs the edit command; the answer sees the sheet up, then cancels it.
    void editAndCancel(CBObject* sender, const std::function<void(CBEditItemWithOutlets*)>& whileUp)
    {
        // Queued before the command, so that it is ready when the sheet is delivered. It captures
        // a copy of whileUp, but what whileUp itself refers to must live until the delivery below.
        CBModalRunner::shared().answerWindow([this, whileUp](QWidget*) {
            auto* sheet = dynamic_cast<CBEditItemWithOutlets*>(document->editController());
            // EXPECT with an if, because ASSERT needs a function returning void and this answer
            // has to return a code.
            EXPECT_TRUE(sheet);
            if (sheet) {
                whileUp(sheet);
                sheet->cancelWindow();
            }
            return CBModalResponseCancelled;
        });
        document->editSelectedRootItems(sender);
        CBModalRunner::shared().deliverPendingSheets();
        EXPECT_EQ(document->editController(), nullptr) << "the sheet has not ended";
        runFollowUpSteps();
    }

    CBDocument* document = nullptr;
    CBLayoutWindowControllerMusic* window = nullptr;
};

TEST_F(CBEditCommandTest, NextAndPreviousWalkTheAlbumsOfTheFolderShown)
{
    // Each walk has two uses: it is the expected content, so it must be in sorted order, and
    // walk[row] is the album expected at the selected row. For Rock, row 1 gives "Led Zeppelin
    // IV"; for Jazz, row 0 gives "Blue Train".
    const struct
    {
        const char* genre;
        int row;
        QStringList walk;
    } cases[] = {
        {"Rock", 1, {"Abbey Road", "Led Zeppelin IV", "OK Computer"}},
        {"Jazz", 0, {"Blue Train", "Kind of Blue"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.genre);
        showGenre(QLatin1String(c.genre));
        window->itemsTreeController()->setSelectionIndexPath({c.row});
        const QString chosen = c.walk[c.row];
        // Confirms that the list's own order agrees with the table before the edit, so a later
        // mismatch points at the sheet and not at the selection.
        ASSERT_EQ(titlesOf(window->itemsTreeController()->selectedObjects()), QStringList{chosen});
        QStringList walked;
        QStringList selected;
        editAndCancel(window, [&](CBEditItemWithOutlets*) {
            walked = titlesOf(edits()->content());
            selected = titlesOf(edits()->selectedObjects());
            EXPECT_TRUE(document->isInEditModalSession());
            // Undo is registered only during the edit session: it is on here, and off again with
            // nothing to undo once the sheet has ended.
            EXPECT_TRUE(document->undoManager()->isUndoRegistrationEnabled());
        });
        // Sorted because the test is about which albums the sheet receives, not their order.
        walked.sort();
        EXPECT_EQ(walked, c.walk);
        EXPECT_EQ(selected, QStringList{chosen});
        EXPECT_FALSE(document->isInEditModalSession());
        EXPECT_FALSE(document->undoManager()->isUndoRegistrationEnabled());
        EXPECT_FALSE(document->undoManager()->canUndo());
        ASSERT_TRUE(document->selectedItem());
        EXPECT_EQ(document->selectedItem()->valueForKey(QStringLiteral("Title")).toString(), chosen);
    }
    // An album just added by hand is edited alone, whatever the list selects.
    showGenre(QStringLiteral("Rock"));
    // Row 0 of Rock is "Abbey Road", while the album marked as just added is "Blue Train" from
    // Jazz. It lies outside the folder shown, so neither the selection nor the folder could
    // produce the expected walk.
    window->itemsTreeController()->setSelectionIndexPath({0});
    CBObject* added = nullptr;
    for (CBCollectible* album : document->allRootObjects())
        if (album->Title() == u"Blue Train")
            added = album;
    document->setLastCollectiblesToSelect({CBVariant(added)});
    QStringList walked;
    editAndCancel(window, [&](CBEditItemWithOutlets*) { walked = titlesOf(edits()->content()); });
    EXPECT_EQ(walked, QStringList{QStringLiteral("Blue Train")});
}

// The tree is rebuilt when the sheet ends, so the folder the edit began in is found again in the
// new tree. Only the two-panel list, whose rows are folders, selects it.
TEST_F(CBEditCommandTest, AfterAnEditTheTwoPanelListSelectsTheFolderTheEditBeganIn)
{
    // Layout 5 is the two-panel list, as the is2Layout check below confirms. Its two cases differ
    // only in the preference and expect the same folder, so the preference must not change the
    // result. In layout 0 the rows are albums and no folder may end up selected.
    const struct
    {
        int layout;
        int afterEditing;
        bool folderSelected;
    } cases[] = {{5, 0, true}, {5, 2, true}, {0, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << ", after editing " << c.afterEditing);
        defaults().setObject(c.afterEditing, QStringLiteral("kPreferencesAfterEditing"));
        // The second case finds layout 5 already in place from the first and skips the switch.
        if (window->layout() != c.layout) {
            window->switchToLayout(c.layout, true, false);
            runFollowUpSteps();
        }
        window->reloadOutlineView();
        runFollowUpSteps();
        ASSERT_EQ(window->is2Layout(), c.layout == 5);
        CBObject* album = nullptr;
        for (CBCollectible* candidate : document->allRootObjects())
            if (candidate->Title() == u"Kind of Blue")
                album = candidate;
        ASSERT_TRUE(album);
        // In the two-panel list the album lies in its genre's row; it is selected there.
        CBTreeController* items = window->itemsTreeController();
        items->setSelectedObjects({album});
        ASSERT_EQ(items->selectedObjects(), QList<CBObject*>{album});
        // The parent of the album's node stands for the genre folder. This pointer belongs to the
        // tree before the edit, so it is used only for the checks ahead of the sheet; afterwards
        // the folder is compared by name and looked up again.
        CBFolder* before = c.layout == 5 ? dynamic_cast<CBFolder*>(items->selectedNodes().last()->parentNode()->representedObject())
                                         : nullptr;
        if (c.folderSelected) {
            ASSERT_TRUE(before);
            ASSERT_EQ(before->folderDisplayName(), QStringLiteral("Jazz"));
        }
        editAndCancel(window, [](CBEditItemWithOutlets*) {});
        EXPECT_TRUE(document->lastCollectiblesToSelect().isEmpty()) << "the window has taken it";
        const QList<CBObject*> selected = items->selectedObjects();
        ASSERT_EQ(selected.size(), 1);
        auto* folder = dynamic_cast<CBFolder*>(selected.last());
        // In layout 0 one object is still selected, but the cast to a folder must give null.
        if (!c.folderSelected) {
            EXPECT_FALSE(folder);
            continue;
        }
        ASSERT_TRUE(folder) << "the list selects a folder row";
        EXPECT_EQ(folder->folderDisplayName(), QStringLiteral("Jazz"));
        // Looking up the identifier gives the object in the current tree. Comparing pointers, not
        // names, catches a selection that still holds the equally named folder of the old tree.
        EXPECT_EQ(folder, window->orderedFolder->folderWithIdentifier(folder->identifier())) << "a folder of the new tree";
    }
    defaults().removeObjectForKey(QStringLiteral("kPreferencesAfterEditing"));
}

TEST_F(CBEditCommandTest, ADoubleClickOnNoRowOpensNothing)
{
    showGenre(QStringLiteral("Rock"));
    window->itemsTreeController()->setSelectionIndexPath({0});
    // Counted before the clicks. No answer is queued for them, and an unchanged count afterwards
    // means that no sheet or panel was waited for.
    const qsizetype waits = CBModalRunner::shared().waits().size();

    // The person double-clicks below the last row of the list.
    QWidget* viewport = window->listTableView->viewport();
    // Shown before the point is worked out, since showing a window settles its layout and with it
    // the viewport's height.
    window->window()->show();
    const QPoint below(20, viewport->height() - 5);
    ASSERT_FALSE(window->listTableView->indexAt(below).isValid());
    // This is the order in which Qt reports a double click: press, release, double click, release.
    // On a release the left button is no longer among the buttons held, hence NoButton there.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, below, viewport->mapToGlobal(below), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
    // A list that says its double click hit no row.
    CBClickedList list;
    document->editSelectedRootItems(&list);
    // Without this delivery a sheet that was wrongly opened could still be pending, and the count
    // would not show it.
    CBModalRunner::shared().deliverPendingSheets();

    EXPECT_EQ(CBModalRunner::shared().waits().size(), waits);
    EXPECT_EQ(document->editController(), nullptr);
    EXPECT_FALSE(document->undoManager()->isUndoRegistrationEnabled());
    // On a row the same list opens the sheet (the click on no row above emptied the selection).
    window->itemsTreeController()->setSelectionIndexPath({0});
    list.clickedRow = 0;
    QStringList walked;
    editAndCancel(&list, [&](CBEditItemWithOutlets*) { walked = titlesOf(edits()->selectedObjects()); });
    EXPECT_EQ(walked, QStringList{QStringLiteral("Abbey Road")});
}

TEST_F(CBEditCommandTest, InTheTrackTreeTheSheetEditsTheTracksAlbumAndOpensAtTheTrack)
{
    window->trackView();
    // The track tree is usable only after loading, so the test waits for the loading panel to go
    // before it reads any nodes.
    ASSERT_TRUE(processEventsUntil([this] { return !delegate.isLoadingPanelVisible(); }));
    runFollowUpSteps();
    ASSERT_EQ(window->treeType(), 1);
    // Two tracks of Abbey Road, found where the list has them.
    QList<CBTrack*> tracks;
    // Walks the tree depth first. A node that is not a track is descended into, a track of Abbey
    // Road is kept, and a track of another album is passed over without looking below it. It is a
    // std::function because the lambda has to call itself by name.
    std::function<void(CBTreeNode*)> collect = [&](CBTreeNode* node) {
        for (CBTreeNode* child : node->childNodes()) {
            auto* track = dynamic_cast<CBTrack*>(child->representedObject());
            if (track && track->mainParent()->valueForKey(QStringLiteral("Title")) == QStringLiteral("Abbey Road"))
                tracks.append(track);
            else if (!track)
                collect(child);
        }
    };
    collect(window->itemsTreeController()->arrangedObjects());
    // Two are needed: the second is edited alone in the cases, and both are selected together at
    // the end.
    ASSERT_GE(tracks.size(), 2);
    CBTrack* track = tracks[1];

    const struct
    {
        const char* name;
        const char* selector;
    } cases[] = {
        {"the track command", "editSelectedTrack:"},
        {"the edit command", "editSelectedRootItems:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Selected anew for each case, because the edit before it may have changed the selection.
        window->itemsTreeController()->setSelectedObjects({track});
        ASSERT_EQ(window->itemsTreeController()->selectedObjects(), QList<CBObject*>{track});
        QStringList walked;
        CBObject* openedAt = nullptr;
        CBModalRunner::shared().answerWindow([&](QWidget*) {
            auto* sheet = dynamic_cast<CBEditItemWithOutlets*>(document->editController());
            EXPECT_TRUE(sheet);
            if (sheet) {
                walked = titlesOf(edits()->content());
                openedAt = sheet->trackEditItem();
                sheet->cancelWindow();
            }
            return CBModalResponseCancelled;
        });
        // The string_view compares the text; comparing the two char pointers would not.
        const bool atTrack = std::string_view(c.selector) == "editSelectedTrack:";
        // Opened at the track, the sheet opens the track's panel over itself.
        if (atTrack)
            CBModalRunner::shared().answerWindow([](QWidget*) { return CBModalResponseCancelled; });
        document->performSelector(QLatin1String(c.selector), {CBVariant(window)});
        CBModalRunner::shared().deliverPendingSheets();
        runFollowUpSteps();
        EXPECT_EQ(walked, QStringList{QStringLiteral("Abbey Road")});
        // Both commands give the sheet the track's album, but only the track command names a track
        // to open at. The edit command must leave it null.
        EXPECT_EQ(openedAt, atTrack ? track : nullptr);
        EXPECT_EQ(document->editController(), nullptr);
    }
    // More than one track: the track command opens nothing.
    window->itemsTreeController()->setSelectedObjects({tracks[0], tracks[1]});
    const qsizetype waits = CBModalRunner::shared().waits().size();
    document->performSelector(QStringLiteral("editSelectedTrack:"), {CBVariant(window)});
    CBModalRunner::shared().deliverPendingSheets();
    EXPECT_EQ(CBModalRunner::shared().waits().size(), waits);
}

// Between edits nothing is registered for undo. As a person does it in the main window: three
// albums edited at once with a subtitle typed, OK, then one of them removed. Edit > Undo stays off
// and the store holds the edit and lacks only the removed album.
TEST_F(CBEditCommandTest, AMultipleEditThenARemovalLeaveNothingToUndo)
{
    auto* bar = dynamic_cast<CBMainMenuBar*>(window->window()->menuBar());
    ASSERT_TRUE(bar);
    QAction* undoItem = bar->itemForAction(QStringLiteral("undo:"));
    QAction* redoItem = bar->itemForAction(QStringLiteral("redo:"));
    ASSERT_TRUE(undoItem && redoItem);
    // Emits the signal Qt sends before a menu opens, so that whatever the menu refreshes at that
    // moment is done before the state of its items is read. It has to be called again before each
    // check.
    const auto editMenuShown = [&] {
        for (QMenu* menu : bar->findChildren<QMenu*>())
            if (menu->actions().contains(undoItem))
                Q_EMIT menu->aboutToShow();
    };
    const QString storePath = document->persistentStoreCoordinator()->storePath();

    showGenre(QStringLiteral("Rock"));
    window->itemsTreeController()->setSelectionIndexPaths({{0}, {1}, {2}});
    const QList<CBObject*> chosen = window->itemsTreeController()->selectedObjects();
    ASSERT_EQ(chosen.size(), 3);
    runFollowUpSteps();
    QAction* editMultiple = window->window()->findChild<QAction*>(QStringLiteral("editMultiple"));
    ASSERT_TRUE(editMultiple && editMultiple->isEnabled());
    CBModalRunner::shared().answerWindow([this](QWidget*) {
        auto* sheet = dynamic_cast<CBEditItemWithOutlets*>(document->editController());
        EXPECT_TRUE(sheet);
        if (!sheet)
            return CBModalResponseCancelled;
        QWidget* subtitle = sheet->window()->findChild<QWidget*>(QStringLiteral("subTitleField"));
        EXPECT_TRUE(subtitle);
        if (subtitle) {
            subtitle->setFocus();
            for (const QChar character : QStringLiteral("Deluxe")) {
                // Qt's key codes for letters are those of the capitals, while the text carries the
                // character really typed: "e" is sent as key 0x45 with the text "e". Sending keys
                // instead of setting a value takes the path of typing.
                QKeyEvent press(QEvent::KeyPress, character.toUpper().unicode(), Qt::NoModifier, QString(character));
                QApplication::sendEvent(subtitle, &press);
            }
        }
        // The click ends the sheet through its own OK handling, and the code returned next matches
        // that ending.
        sheet->window()->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        return CBModalResponseCommitted;
    });
    editMultiple->trigger();
    // The toolbar runs the command once the click that chose it has returned.
    ASSERT_TRUE(processEventsUntil([this] { return document->editController() != nullptr; }));
    CBModalRunner::shared().deliverPendingSheets();
    ASSERT_EQ(document->editController(), nullptr) << "the sheet has not ended";
    runFollowUpSteps();
    // Read from the store file, not from the open context, so it shows what was really saved. It
    // also serves as the state to compare with after the removal.
    const QString edited = CBStoreDump::dumpStoreFile(storePath);
    for (CBObject* album : chosen)
        EXPECT_EQ(album->valueForKey(QStringLiteral("SubTitle")).toString(), QStringLiteral("Deluxe"));
    EXPECT_EQ(edited.count(QStringLiteral(".SubTitle = \"Deluxe\"")), 3);
    editMultiple->setEnabled(false);
    editMenuShown();
    EXPECT_FALSE(undoItem->isEnabled());

    window->itemsTreeController()->setSelectionIndexPaths({{1}});
    const QList<CBObject*> removed = window->itemsTreeController()->selectedObjects();
    ASSERT_EQ(removed.size(), 1);
    // Taken before the removal, while the album can still be asked for its ID. The closing dot
    // keeps one ID from matching the start of another: "Album#1." is not found in "Album#12.".
    const QString removedName = QStringLiteral("Album#%1.").arg(removed[0]->valueForKey(QStringLiteral("UniqueID")).toInt());
    runFollowUpSteps();
    QAction* removeItem = window->window()->findChild<QAction*>(QStringLiteral("removeItem"));
    ASSERT_TRUE(removeItem && removeItem->isEnabled());
    // The confirmation appears while the command runs, so its answer must be queued before the
    // trigger.
    CBModalRunner::shared().answerAlert(CBAlertSecondButtonReturn); // "Yes"
    removeItem->trigger();
    runFollowUpSteps();
    const QString afterRemoval = CBStoreDump::dumpStoreFile(storePath);
    EXPECT_TRUE(edited.contains(removedName));
    EXPECT_FALSE(afterRemoval.contains(removedName));
    // Three albums carried the subtitle and one of them is gone, so two must remain. Fewer would
    // mean that the removal had also taken back part of the edit.
    EXPECT_EQ(afterRemoval.count(QStringLiteral(".SubTitle = \"Deluxe\"")), 2);
    editMenuShown();
    EXPECT_FALSE(undoItem->isEnabled());
    EXPECT_FALSE(redoItem->isEnabled());

    EXPECT_FALSE(document->undoManager()->canUndo());
    EXPECT_EQ(document->undoManager()->undoCount(), 0);
    // No difference between the file and the open context means that the removal was saved and no
    // change is left pending in memory.
    EXPECT_EQ(CBStoreDump::difference(afterRemoval, CBStoreDump::dump(document->managedObjectContext())), QString());
}
