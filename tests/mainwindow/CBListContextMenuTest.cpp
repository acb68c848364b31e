// The list's context menu and the window's small commands on the fixture collection: the entries
// and what each reaches (the document and the application delegate are recording doubles there),
// the moves to the wish list and into the collection, selecting all and at random, the busy
// spinner, the banner, playing in the base window, and the webcam window.

#include "CBMainWindowFixture.h"

#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBOutlineMainList.h"
#include "platform/CBTreeItemModel.h"
#include "shell/CBCloudServices.h"
#include "shell/CBWindowController.h"
#include "store/CBFetchRequest.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTreeView>

namespace {

// What the doubles were asked, as "<receiver> <selector>".
QStringList& calls()
{
    // One list for the whole process, shared by the document, delegate and cloud doubles. It
    // outlives each test, so the fixtures empty it in SetUp.
    static QStringList list;
    return list;
}

// The document commands the list menu reaches.
const char* const kDocumentCommands[] = {"editSelectedRootItems:",  "updateSelectedRootItems:", "linkSelectedRootItems:",
                                         "unlinkSelectedRootItems:", "removeSelectedRootItems:", "editSelectedTrack:",
                                         "playSelectedMusic:",       "submitToAtlas:"};
// The same strings register the recording operations and later check that the real delegate has
// them.
const char* const kDelegateCommands[] = {"duplicateItem:", "searchImages:", "goCustomerSupport"};

// Registers an operation that notes its receiver and selector and does nothing else. The lambda
// keeps the two pointers, not copies of the text, so they must point to strings that last as long
// as the class does, as literals and the constant arrays do.
void record(CBClass& cls, const char* receiver, const char* selector)
{
    cls.addOperation(QLatin1String(selector), [receiver, selector](CBObject*, const QVariantList&) {
        calls().append(QStringLiteral("%1 %2").arg(QLatin1String(receiver), QLatin1String(selector)));
        return QVariant();
    });
}

// The music document, noting the commands instead of running them.
class CBListMenuDocument : public CBMusicDocument
{
    CB_OBJECT(CBListMenuDocument)
};

const CBClass* CBListMenuDocument::staticClass()
{
    // The static makes the definition run once, on first use; later calls return the same class.
    static const CBClass* record = &CBClass::define(
        QStringLiteral("CBListMenuDocument"), CBMusicDocument::staticClass(), CBClass::factoryFor<CBListMenuDocument>(), [](CBClass& cls) {
            // Inside this function the name record means the local variable, so the helper is
            // called with its scope in front.
            for (const char* selector : kDocumentCommands)
                ::record(cls, "document", selector);
        });
    return record;
}

// The music delegate, noting its commands and making the recording document.
class CBListMenuDelegate : public CBMusicApplicationDelegate
{
    CB_OBJECT(CBListMenuDelegate)

public:
    // Whatever asks the delegate for a document gets the recording one, which is how the doubles
    // reach the window under test.
    std::shared_ptr<CBDocument> createDocument(CBObject*) override { return std::make_shared<CBListMenuDocument>(); }
};

const CBClass* CBListMenuDelegate::staticClass()
{
    // No factory is given, unlike for the document: the fixture makes this delegate itself, as a
    // member.
    static const CBClass* record =
        &CBClass::define(QStringLiteral("CBListMenuDelegate"), CBMusicApplicationDelegate::staticClass(), {}, [](CBClass& cls) {
            for (const char* selector : kDelegateCommands)
                ::record(cls, "delegate", selector);
        });
    return record;
}

// The web collection: notes the cover it is asked to upload.
class CBListMenuCloud : public CBCloudServices
{
public:
    // Reports a login and leaves the sync status alone, so the upload is the one thing this double
    // notes.
    bool retrieveLogin() override { return true; }
    void determineCloudSyncStatus(CBDocument*, bool) override {}
    CBCoverUpload uploadCoverForCollectible(CBCollectible* collectible, QString*) override
    {
        // The title goes into the note, so the test sees which album was uploaded and not just
        // that something was.
        calls().append(QStringLiteral("cloud upload %1").arg(collectible->Title()));
        return CBCoverUpload::Uploaded;
    }
};

// Finds an entry by the selector in its action property, so renaming an entry does not break the
// lookup. Gives null when there is none, which callers have to check.
QAction* entry(const QMenu* menu, const QString& action)
{
    for (QAction* item : menu->actions())
        if (item->property("action").toString() == action)
            return item;
    return nullptr;
}

// Writes the menu as one line per entry, in order: a dash for a separator, square brackets around
// whatever is hidden. A hidden separator reads [-], so hidden and removed entries can be told
// apart.
QStringList contextMenuText(const QMenu* menu)
{
    QStringList lines;
    for (const QAction* item : menu->actions()) {
        const QString text = item->isSeparator() ? QStringLiteral("-") : item->text();
        lines.append(item->isVisible() ? text : QStringLiteral("[%1]").arg(text));
    }
    return lines;
}

// Each album's status and last-edit date as the package's store holds them, read apart from the
// open document.
struct Stored
{
    // Stands for an album that the store does not have. The tests expect 1 or 2, so a missing row
    // fails the comparison.
    int status = -1;
    QDateTime lastEdit;
};

// Opens the package a second time through its own coordinator and context. A change that exists
// only in the open document's memory does not show up here, which is what makes this a check of
// saving.
QMap<QString, Stored> storedAlbums(const QString& package)
{
    auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
    CBPersistentStoreCoordinator::Options options;
    // Reading must not alter the store that the open document is using.
    options.readOnly = true;
    QString error;
    if (!coordinator->addPersistentStore(package + QStringLiteral("/Music_data"), options, &error)) {
        // A fatal assertion works only in functions returning void, so the failure is recorded and
        // an empty map returned.
        ADD_FAILURE() << error.toStdString();
        return {};
    }
    CBManagedObjectContext context(coordinator);
    QMap<QString, Stored> albums;
    // Titles are the keys, so of two albums with the same title the later one would win; the
    // collection's five titles differ.
    for (CBManagedObject* album : context.executeFetchRequest(CBFetchRequest(QStringLiteral("Album"))))
        albums.insert(album->valueForKey(QStringLiteral("Title")).toString(),
                      {album->valueForKey(QStringLiteral("CollectionStatus")).toInt(),
                       album->valueForKey(QStringLiteral("LastEditDate")).toDateTime()});
    return albums;
}

} // namespace

class CBListContextMenuTest : public CBMainWindowFixture
{
protected:
    void SetUp() override
    {
        CBMainWindowFixture::SetUp();
        // Drops what earlier tests left in the process-wide list.
        calls().clear();
        package = makeCollection();
        document = open(package);
        // A fatal failure in SetUp also keeps the test body from running, so the tests can use
        // these pointers without checking them.
        ASSERT_TRUE(document);
        window = windowOf(document);
        ASSERT_TRUE(window && window->orderedFolder);
        window->selectTreeFolder(window->orderedFolder.get());
        runFollowUpSteps();
        albums = albumsByTitle(document);
        // By title: Abbey Road, Goldberg Variations, Homework, Kind of Blue, Untitled Demo.
        ASSERT_EQ(albums.size(), 5);
        // The menu has to be filled before choose or entry can find anything in it.
        window->fillTableMenu();
    }

    // The children of the tree's root node, in the order the list has them, without anything
    // nested below.
    QList<CBObject*> topLevel() const
    {
        QList<CBObject*> objects;
        for (CBTreeNode* node : window->itemsTreeController()->arrangedObjects()->childNodes())
            objects.append(node->representedObject());
        return objects;
    }

    // The entry chosen as a person would: the menu validated for the selection, then the item
    // triggered.
    void choose(const char* action)
    {
        // Validation sets each entry's state for the present selection; without it the check below
        // would read a state from before.
        window->validateMenu(window->tableMenu);
        QAction* item = entry(window->tableMenu, QLatin1String(action));
        // A failure here leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(item) << action;
        // A disabled QAction ignores trigger, so without this check the test would fail later, far
        // from the cause.
        ASSERT_TRUE(item->isEnabled()) << action;
        item->trigger();
    }

    QString package;
    CBDocument* document = nullptr;
    CBLayoutWindowControllerMusic* window = nullptr;
    // Sorted by title, so index 0 is Abbey Road and 3 is Kind of Blue.
    QList<CBObject*> albums;
};

// ---- The menu ----

TEST_F(CBListContextMenuTest, TheMenuHoldsTheEntriesOnceAndTheWindowAnswersEach)
{
    const QStringList expected = {"Play", "-", "Edit…", "Edit Multiple…", "Edit Track…", "-", "Update…", "Link…", "Unlink",
                                  "Report an Error…", "Report Missing…", "Submit…", "-", "Duplicate", "Remove…", "-", "Find Cover…",
                                  "Upload Cover", "-", "Move to Wish List", "Move to Collection", "-", "Select All",
                                  "Select Random"};
    EXPECT_EQ(contextMenuText(window->tableMenu), expected);
    // Filling again must replace the entries or leave them, not append a second set.
    window->fillTableMenu();
    EXPECT_EQ(contextMenuText(window->tableMenu), expected);
    // Each entry must name a selector that the window answers; separators carry none and are
    // skipped.
    for (QAction* item : window->tableMenu->actions())
        if (!item->isSeparator())
            EXPECT_TRUE(window->respondsToSelector(item->property("action").toString())) << item->text().toStdString();
}

// Submit goes with the entries of the online database; the document works out the one album to
// submit, so the entry is on whatever is selected.
TEST_F(CBListContextMenuTest, SubmitIsOfferedWithTheOnlineEntriesForAnySelection)
{
    QAction* submit = entry(window->tableMenu, QStringLiteral("tableMenuSubmitToAtlas:"));
    ASSERT_TRUE(submit);
    EXPECT_EQ(submit->text(), QStringLiteral("Submit…"));
    // One album, two albums and none: a count that must not matter for this entry.
    const QList<QList<CBObject*>> selections = {{albums[0]}, {albums[0], albums[1]}, {}};
    for (const QList<CBObject*>& selected : selections) {
        window->itemsTreeController()->setSelectedObjects(selected);
        // Switched off first, so that the entry can be enabled only by the validation that
        // follows.
        submit->setEnabled(false);
        window->validateMenu(window->tableMenu);
        EXPECT_TRUE(submit->isEnabled()) << selected.size() << " selected";
        EXPECT_TRUE(submit->isVisible());
    }
}

TEST_F(CBListContextMenuTest, AFolderRowOfATwoPanelListOffersOnlyTheFolderEntries)
{
    // Layout 5 serves as the two-panel case, in which genre folders can be rows of the list.
    window->switchLayout(5);
    runFollowUpSteps();
    // Holds the folder tree that the helper fills in; rock points into it, so it has to stay alive
    // while the list shows its folders.
    std::unique_ptr<CBFolder> root;
    CBFolder* rock = listGenreFolders(window, root, QStringLiteral("Rock"));
    ASSERT_TRUE(rock);
    window->itemsTreeController()->setSelectedObjects({rock});
    runFollowUpSteps();
    window->updateCustomFoldersListMenu();
    QStringList shown;
    // Drops the bracketed lines, leaving what a person would see. No dash may remain either, so
    // the separators must be hidden along with the entries.
    for (const QString& line : contextMenuText(window->tableMenu))
        if (!line.startsWith(u'['))
            shown.append(line);
    EXPECT_EQ(shown, QStringList({"Edit Genre", "Manage Genre List"}));

    // An album selected again: every entry back, the folder entries gone.
    window->itemsTreeController()->setContent(albums);
    window->itemsTreeController()->setSelectedObjects({albums[0]});
    runFollowUpSteps();
    window->updateCustomFoldersListMenu();
    // No bracket in the whole menu means no hidden entry. The folder entries must therefore be
    // gone, not merely hidden, as the next line confirms.
    EXPECT_FALSE(contextMenuText(window->tableMenu).join(u'|').contains(u'['));
    EXPECT_FALSE(contextMenuText(window->tableMenu).contains(QStringLiteral("Edit Genre")));
}

// ---- Moves ----

TEST_F(CBListContextMenuTest, MovesSetTheStatusAndDateOfEverySelectedAlbumSaveAndKeepTheSelectionQuiet)
{
    const struct
    {
        // The order matters: the albums start at 2, go to 1 and then back to 2, so both rounds
        // make a real change.
        const char* action;
        int status;
    } cases[] = {{"tableMenuMoveToWish:", 1}, {"tableMenuMoveToCollection:", 2}};
    // Picked with gaps, so the second and fifth album show whether a move spills over to its
    // neighbours.
    const QList<CBObject*> moved = {albums[0], albums[2], albums[3]};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        // Every album gets a date three days back. One that is moved gets a later date, and one
        // that is not can be recognised by having none later than this.
        const QDateTime before = QDateTime::currentDateTime().addDays(-3);
        for (CBObject* album : albums)
            static_cast<CBCollectible*>(album)->setLastEditDate(before);
        window->itemsTreeController()->setSelectedObjects(moved);
        runFollowUpSteps();
        ASSERT_EQ(window->itemsTreeController()->selectedObjects().size(), 3);

        // The list's selection handling is off whenever a status changes.
        QList<bool> quietWhenChanged;
        // The observers' tokens, in the order of moved, so that each can be taken off its own
        // album.
        QList<int> tokens;
        for (CBObject* album : moved)
            tokens.append(album->addObserver(QStringLiteral("CollectionStatus"), [&](CBObject*, const QString&) {
                // Reads the window's flag at the moment the status changes; looking after the move
                // would be too late, as it is down again by then.
                quietWhenChanged.append(window->disableTableViewSelectionChangeNotification);
            }));
        choose(c.action);
        // The observers refer to quietWhenChanged, which ends with this round of the loop, so they
        // must be removed before it does.
        for (int i = 0; i < moved.size(); ++i)
            moved[i]->removeObserver(tokens[i]);

        // Three entries, all true: one change for each moved album, each made while the list's
        // handling was off.
        EXPECT_EQ(quietWhenChanged, QList<bool>(3, true));
        EXPECT_FALSE(window->disableTableViewSelectionChangeNotification);
        // Read from the package after the move, with no save in the test itself, so the move has
        // to have saved.
        const QMap<QString, Stored> stored = storedAlbums(package);
        for (CBObject* album : albums) {
            auto* collectible = static_cast<CBCollectible*>(album);
            const bool isMoved = moved.contains(album);
            const Stored row = stored.value(collectible->Title());
            // The status may be unset; -1 then stands in and fails against 1 or 2. Albums outside
            // the selection must still have their 2.
            EXPECT_EQ(collectible->CollectionStatus().value_or(-1), isMoved ? c.status : 2) << collectible->Title().toStdString();
            EXPECT_EQ(row.status, isMoved ? c.status : 2) << collectible->Title().toStdString();
            EXPECT_EQ(collectible->LastEditDate() > before, isMoved) << collectible->Title().toStdString();
            EXPECT_EQ(row.lastEdit > before, isMoved) << collectible->Title().toStdString();
        }
    }
}

TEST_F(CBListContextMenuTest, AMoveLeavesTheFolderRowsOfATwoPanelListAlone)
{
    std::unique_ptr<CBFolder> root;
    CBFolder* rock = listGenreFolders(window, root, QStringLiteral("Rock"));
    ASSERT_TRUE(rock);
    // A folder and an album selected together: the album moves, the folder row is no item.
    window->itemsTreeController()->setContent({rock, albums[0]});
    window->itemsTreeController()->setSelectedObjects({rock, albums[0]});
    // Called directly, so neither the validation nor the menu stands between the mixed selection
    // and the move. Folders are no collectibles and must be passed over.
    window->moveSelectedItemsToCollectionStatus(1);
    EXPECT_EQ(static_cast<CBCollectible*>(albums[0])->CollectionStatus(), 1);
    EXPECT_EQ(storedAlbums(package).value(QStringLiteral("Abbey Road")).status, 1);
    // The folders go with `root`.
    window->itemsTreeController()->setContent({});
}

// ---- Selecting ----

TEST_F(CBListContextMenuTest, SelectAllTakesEveryTopLevelRowAndNoneBelow)
{
    window->itemsTreeController()->setSelectedObjects({albums[1]});
    // Opens the rows below the albums, so they are there to be selected by mistake.
    window->listTableView->expandAll();
    runFollowUpSteps();
    choose("tableMenuSelectAll:");
    const QList<CBObject*> selected = window->itemsTreeController()->selectedObjects();
    // Compares the order as well as the members with the list's own top level.
    EXPECT_EQ(selected, topLevel());
    EXPECT_EQ(selected.size(), 5);
    // The view must agree with the controller: five rows selected, none of them a nested one.
    EXPECT_EQ(window->listTableView->selectionModel()->selectedRows().size(), 5);
}

TEST_F(CBListContextMenuTest, RandomPicksOneRowOfTheLastSelectedRowsSiblingsAndNothingInAnEmptyList)
{
    // Nothing selected: the top level, the number taken modulo its size.
    window->itemsTreeController()->setSelectedObjects({});
    const QList<CBObject*> rows = topLevel();
    ASSERT_EQ(rows.size(), 5);
    // With five rows, 7 gives row 2 and 4000000001 gives row 1. The last number is above the
    // largest signed 32-bit value, so the remainder has to be taken unsigned; converted first, it
    // would turn negative.
    for (quint32 random : {0u, 3u, 4u, 7u, 4000000001u}) {
        window->selectRandomRow(random);
        EXPECT_EQ(window->itemsTreeController()->selectedObjects(), QList<CBObject*>{rows[int(random % 5)]}) << random;
    }

    // Below a folder of a two-panel list: one of that folder's siblings, replacing the selection.
    std::unique_ptr<CBFolder> root;
    CBFolder* rock = listGenreFolders(window, root, QStringLiteral("Rock"));
    ASSERT_TRUE(rock);
    // Opens the folders, so that their contents are shown rows which the random choice must still
    // leave out.
    window->listTableView->expandAll();
    window->itemsTreeController()->setSelectedObjects({rock});
    ASSERT_EQ(window->itemsTreeController()->selectedNodes().size(), 1);
    QList<CBObject*> genres;
    // The expected candidates are read from the tree: all children of the selected node's parent,
    // the selected genre among them.
    for (CBTreeNode* node : window->itemsTreeController()->selectedNodes().last()->parentNode()->childNodes())
        genres.append(node->representedObject());
    // With a single genre the choice would prove nothing, and the last check needs an entry at
    // index 1.
    ASSERT_GT(genres.size(), 2);
    EXPECT_EQ(genres.size(), root->childFolders().value_or(QList<CBFolder*>()).size());
    // The menu draws its own number, so only membership can be checked. Going back to rock before
    // each round keeps the siblings the same.
    for (int i = 0; i < 12; ++i) {
        window->itemsTreeController()->setSelectedObjects({rock});
        choose("tableMenuSelectRandom:");
        const QList<CBObject*> picked = window->itemsTreeController()->selectedObjects();
        ASSERT_EQ(picked.size(), 1);
        EXPECT_TRUE(genres.contains(picked.first()));
    }
    window->itemsTreeController()->setSelectedObjects({rock});
    // One more than the number of genres wraps round to index 1: with four genres, 5 modulo 4 is
    // 1.
    window->selectRandomRow(quint32(genres.size() + 1));
    EXPECT_EQ(window->itemsTreeController()->selectedObjects(), QList<CBObject*>{genres[1]});

    // An empty list: nothing happens, from the menu or from the document's command.
    window->itemsTreeController()->setContent({});
    // With no rows there is no size to take the remainder by, so the command has to stop before
    // that.
    choose("tableMenuSelectRandom:");
    document->performSelector(QStringLiteral("selectRandom:"), {QVariant()});
    EXPECT_TRUE(window->itemsTreeController()->selectedObjects().isEmpty());
}

// ---- Spinner, banner ----

TEST_F(CBListContextMenuTest, TheSpinnerRunsWhileStartsArePendingAndNeverCountsBelowNone)
{
    // Each step: start (+) or stop (-), then whether it runs.
    const struct
    {
        char step;
        // Whether the spinner is expected to run after this step, not before it.
        bool running;
    } steps[] = {{'+', true}, {'+', true}, {'-', true}, {'-', false}, {'-', false},
                 // The count stayed at none: one start and one stop end it again.
                 {'+', true}, {'-', false}};
    // The pending count goes 1, 2, 1, 0, 0, 1, 0. If the fifth step took it to -1, the start after
    // it would only reach 0 and the spinner would stay off.
    for (const auto& s : steps) {
        if (s.step == '+')
            window->startLoadingSpinner();
        else
            window->stopLoadingSpinner();
        EXPECT_EQ(window->isSpinning(), s.running);
        // isHidden tells the widget's own state, whether or not the windows around it are on
        // screen, so it can be compared with the count directly.
        EXPECT_EQ(!window->statusBarLoadingSpinner->isHidden(), s.running);
    }
}

TEST_F(CBListContextMenuTest, TheBannerShowsForAnEmptyCollectionUntilClosedForGood)
{
    window->window()->resize(1200, 800);
    runFollowUpSteps();
    // Five albums: the rebuild keeps it hidden.
    window->reloadOutlineView();
    runFollowUpSteps();
    EXPECT_TRUE(window->userInfoViewHidden());

    // Measured while the banner is hidden, to have the full height for comparison.
    const int fullHeight = window->itemViews->height();
    // The argument says whether to hide, so false asks for the banner to be shown.
    window->hideUserInfoView(false);
    runFollowUpSteps();
    EXPECT_FALSE(window->userInfoViewHidden());
    EXPECT_EQ(window->userInfoImage->height(), 192);
    // The banner takes its 192 pixels from the item views and does not cover them.
    EXPECT_LE(window->itemViews->height(), fullHeight - 192);

    // The close button: hidden, and the choice outlives the window.
    window->performSelector(QStringLiteral("hideUserInfoImage:"), {QVariant()});
    runFollowUpSteps();
    EXPECT_TRUE(window->userInfoViewHidden());
    // Stored as a preference, which is why the choice can outlast this window.
    EXPECT_TRUE(document->applicationPreferenceForKey(kPreferencesHideUserInfoView).toBool());
    // After closing, a request to show the banner has no effect, since the preference takes
    // precedence.
    window->hideUserInfoView(false);
    EXPECT_TRUE(window->userInfoViewHidden());
}

TEST_F(CBListContextMenuTest, AnEmptyCollectionShowsTheBannerUntilItsFirstAlbumEvenInALowWindow)
{
    // A package of its own with no albums, opened next to the fixture's collection.
    CBDocument* empty = open(makeCollection(QStringLiteral("Empty.qdbx"), {}));
    ASSERT_TRUE(empty);
    CBLayoutWindowControllerMusic* emptyWindow = windowOf(empty);
    ASSERT_TRUE(emptyWindow);
    const struct
    {
        int windowHeight;
    } sizes[] = {{800}, {260}};
    // The low window comes second, so the layout also has to shrink from a size that had plenty of
    // room.
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.windowHeight);
        emptyWindow->window()->resize(1200, size.windowHeight);
        emptyWindow->reloadOutlineView();
        runFollowUpSteps();
        EXPECT_FALSE(emptyWindow->userInfoViewHidden());
        EXPECT_EQ(emptyWindow->userInfoImage->height(), 192);
        // The item views keep what the banner leaves of the item area, never less than nothing.
        EXPECT_GE(emptyWindow->contentItemView->height(), 192);
        EXPECT_GE(emptyWindow->itemViews->height(), 0);
        // What remains is the item area less the banner: an area of 200 would leave the views at
        // most 8.
        EXPECT_LE(emptyWindow->itemViews->height(), emptyWindow->contentItemView->height() - 192);
    }

    // The first album: the next rebuild hides it.
    auto* album = dynamic_cast<CBAlbum*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), empty->managedObjectContext()));
    ASSERT_TRUE(album);
    album->setTitle(QStringLiteral("First"));
    // The new album is saved before the rebuild, and the rebuild is what looks at the collection
    // again.
    ASSERT_TRUE(empty->saveDocument(nullptr));
    emptyWindow->reloadOutlineView();
    runFollowUpSteps();
    EXPECT_TRUE(emptyWindow->userInfoViewHidden());
    // Hidden because there is an album, not because a person closed it, so the preference stays
    // unset.
    EXPECT_FALSE(empty->applicationPreferenceForKey(kPreferencesHideUserInfoView).toBool());
}

// ---- Playing, webcam ----

TEST_F(CBListContextMenuTest, PlayingInTheBaseWindowRaisesAbstractMethod)
{
    CBLayoutWindowController base;
    // Tries the direct call and the call by selector, which must raise the same exception.
    // Wrapping both in std::function gives the two lambdas one type, so they fit in one list.
    for (const auto& play : {std::function<void()>([&] { base.playItems({albums[0]}); }),
                             std::function<void()>([&] { base.performSelector(QStringLiteral("playItems:"), {QVariantList{}}); })}) {
        try {
            play();
            // Reached only when the call returns, that is, when nothing was thrown.
            ADD_FAILURE() << "nothing raised";
        } catch (const CBException& e) {
            EXPECT_EQ(e.name(), QStringLiteral("AbstractMethod"));
            EXPECT_EQ(e.reason(), QStringLiteral("!!!!!!!!!!!!!!!!!!!! -[CBLayoutWindowController playItems:] is an abstract method"));
        }
    }
    // The music window plays instead.
    EXPECT_NO_THROW(window->playItems({}));
}

TEST_F(CBListContextMenuTest, ThePhoneScannerWindowFollowsItsClassAndTheWebcamIsKeptUntilItCloses)
{
    QMenu menu;
    QAction* webcam = window->makeMenuItem(&menu, QStringLiteral("Webcam"), QStringLiteral("activateWebcam:"), nullptr);
    QAction* pello = window->makeMenuItem(&menu, QStringLiteral("TAV Pello"), QStringLiteral("openTAVPello:"), nullptr);
    // The entry is enabled exactly when the window class it names can be made, so the test holds
    // with or without that class.
    EXPECT_EQ(window->validateMenuItem(pello), CBWindowController::canMakeWindowWithSubClass(QStringLiteral("CBPelloWindowController")));

    // The webcam window, made by its class name: enabled, run modally for the collection, kept
    // until it says it closes.
    ASSERT_TRUE(CBWindowController::canMakeWindowWithSubClass(QStringLiteral("CBWebcamScannerController")));
    EXPECT_TRUE(window->validateMenuItem(webcam));
    CBDocument* runFor = nullptr;
    // A QPointer turns null when its widget is destroyed, so it can tell later whether the window
    // still exists.
    QPointer<QWidget> shown;
    // Has to be set up before the trigger, because the modal run does not return until something
    // answers it. The answer runs while the window is open, so it also shows that the controller
    // is already kept by then.
    CBModalRunner::shared().answerWindow([&](QWidget* modal) {
        runFor = window->webcamScannerWC() ? window->webcamScannerWC()->rootDocument() : nullptr;
        shown = modal;
        return CBModalResponseClosed;
    });
    webcam->trigger();
    // Seen from inside the modal run: the webcam window worked for this window's document.
    EXPECT_EQ(runFor, document);
    ASSERT_TRUE(window->webcamScannerWC());
    EXPECT_EQ(window->webcamScannerWC()->className(), QStringLiteral("CBWebcamScannerController"));
    // Ending the modal run does not destroy the window; that waits for the closing message sent
    // next.
    EXPECT_TRUE(shown);
    window->performSelector(QStringLiteral("closingWindowController"));
    EXPECT_FALSE(window->webcamScannerWC());
    // The controller went, and its window with it.
    EXPECT_FALSE(shown);
    // Told again with none kept: nothing.
    window->closingWindowController();
}

// ---- What each entry reaches ----

class CBListContextMenuCommandsTest : public CBMainWindowFixture
{
protected:
    void SetUp() override
    {
        CBMainWindowFixture::SetUp();
        // Metadata and delegate must be in place before the collection is opened, since the
        // delegate is what makes the document.
        recording.registerMetadata();
        CBApplication::sharedApplication()->setDelegate(&recording);
        // Keeps the service that was installed, for TearDown to put back.
        previousCloud = CBCloudServices::install(&cloud);
        calls().clear();
        document = open(makeCollection());
        // Confirms that the document came from the recording delegate. With an ordinary document
        // the commands would run and nothing would be noted.
        ASSERT_TRUE(dynamic_cast<CBListMenuDocument*>(document));
        window = windowOf(document);
        ASSERT_TRUE(window && window->orderedFolder);
        window->selectTreeFolder(window->orderedFolder.get());
        runFollowUpSteps();
        window->fillTableMenu();
    }

    void TearDown() override
    {
        // The cloud double is a member and ends with this fixture, so the former service must be
        // back before then, or the installed pointer would refer to a destroyed object.
        CBCloudServices::install(previousCloud);
        CBMainWindowFixture::TearDown();
    }

    // Held as a member, so the delegate lasts through the whole test and the base fixture's
    // TearDown.
    CBListMenuDelegate recording;
    CBListMenuCloud cloud;
    CBCloudServices* previousCloud = nullptr;
    CBDocument* document = nullptr;
    CBLayoutWindowControllerMusic* window = nullptr;
};

TEST_F(CBListContextMenuCommandsTest, EachEntryReachesItsDocumentOrDelegateCommand)
{
    const QList<CBObject*> albums = albumsByTitle(document);
    ASSERT_EQ(albums.size(), 5);
    CBObject* abbey = albums[0];
    // A cover to upload: without one the upload stops at "No cover specified".
    static_cast<CBCollectible*>(abbey)->setFrontCover(QStringLiteral("abbey.jpg"));
    // The upload and the single-album entries need a current album; the note "cloud upload Abbey
    // Road" shows that this one was used.
    window->setCurrentSelectedCollectible(abbey);
    const struct
    {
        const char* action;
        // Exactly what calls must hold afterwards. Edit and Edit Multiple share one document
        // command, so their texts are the same.
        QString reached;
    } cases[] = {
        {"tableMenuEditItem:", "document editSelectedRootItems:"},
        {"tableMenuEditMultipleItems:", "document editSelectedRootItems:"},
        {"tableMenuUpdateItems:", "document updateSelectedRootItems:"},
        {"tableMenuLinkItems:", "document linkSelectedRootItems:"},
        {"tableMenuUnlinkItems:", "document unlinkSelectedRootItems:"},
        {"tableMenuRemoveItems:", "document removeSelectedRootItems:"},
        {"tableMenuDuplicateItem:", "delegate duplicateItem:"},
        {"tableMenuFindCover:", "delegate searchImages:"},
        {"tableMenuUploadCover:", "cloud upload Abbey Road"},
        {"tableMenuEditTrack:", "document editSelectedTrack:"},
        {"tableMenuPlaySelectedMusic:", "document playSelectedMusic:"},
        {"tableMenuSubmitToAtlas:", "document submitToAtlas:"},
    };
    for (const auto& c : cases) {
        // Emptied for each entry, so the comparison also fails if an entry reaches a second
        // command.
        calls().clear();
        QAction* item = entry(window->tableMenu, QLatin1String(c.action));
        ASSERT_TRUE(item) << c.action;
        // The upload shows an alert, so an answer is prepared in advance; without one the trigger
        // would have nothing to end the alert.
        if (QLatin1String(c.action) == u"tableMenuUploadCover:")
            CBModalRunner::shared().answerAlert(1);
        // Triggered as the entry stands, without the validation that choose makes, since this test
        // is about where an entry leads.
        item->trigger();
        EXPECT_EQ(calls(), QStringList{c.reached}) << c.action;
    }

    // The commands are the real document's and delegate's, not only the doubles'.
    CBMusicDocument plainDocument;
    // The doubles register these names themselves, so a command missing from the real class would
    // still pass the loop above. Asking plain objects closes that gap.
    for (const char* selector : kDocumentCommands)
        EXPECT_TRUE(plainDocument.respondsToSelector(QLatin1String(selector))) << selector;
    CBMusicApplicationDelegate plainDelegate;
    for (const char* selector : kDelegateCommands)
        EXPECT_TRUE(plainDelegate.respondsToSelector(QLatin1String(selector))) << selector;

    // The support link is the delegate's.
    calls().clear();
    // Goes through the window's selector and not a menu entry, yet must end at the delegate in the
    // same way.
    window->performSelector(QStringLiteral("contactUsLink:"), {QVariant()});
    EXPECT_EQ(calls(), QStringList{QStringLiteral("delegate goCustomerSupport")});
}
