// Removing the selected albums through the document: the question, what the cloud sync is left
// (identities and status notices), the store, and the row selected afterwards.

#include "CBMainWindowFixture.h"
#include "platform/CBNotificationCenter.h"
#include "store/CBFetchRequest.h"

namespace {

// Already in alphabetical order, so an album's place here is also its row in the title-ordered
// list. The cases rely on that when they turn row 2 into "Charlie".
const QStringList kTitles = {QStringLiteral("Alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie"),
                             QStringLiteral("Delta"), QStringLiteral("Echo")};

} // namespace

// A test first calls openAlbums(), which sets the document and window pointers; select(),
// listTitles() and storedTitles() all work through them. The window is owned by its document, so
// both pointers are replaced together whenever a case opens a new collection.
class CBRemoveItemsTest : public CBMainWindowFixture
{
protected:
    // The observer goes first because its lambda writes to a list local to the test body, which is
    // gone by the time TearDown() runs. A notice posted while the base fixture cleans up would
    // otherwise reach a dead reference.
    void TearDown() override
    {
        CBNotificationCenter::defaultCenter().removeObserversFor(this);
        CBMainWindowFixture::TearDown();
    }

    // A fresh collection of the albums, its list showing all of them in title order.
    void openAlbums(const QList<CBFixtureAlbum>& albums)
    {
        // Earlier cases leave their document open, so it is closed here and its window given time
        // to go before the next collection opens.
        for (CBDocument* open : CBDocumentController::sharedDocumentController().documents())
            open->close();
        runUntilClosedWindowsAreGone();
        // The counter gives every collection its own file name, Remove1.qdbx, Remove2.qdbx and so
        // on, so a case does not reopen the albums a previous one left.
        document = open(makeCollection(QStringLiteral("Remove%1.qdbx").arg(++collections), albums));
        ASSERT_TRUE(document);
        window = windowOf(document);
        ASSERT_TRUE(window && window->orderedFolder);
        // The list is filled by choosing the folder in the tree and then running the steps that
        // the choice puts off; without the second call the rows could not be read yet.
        window->selectTreeFolder(window->orderedFolder.get());
        runFollowUpSteps();
    }

    // Left unsorted on purpose: the order of the rows is part of what the comparisons check.
    QStringList listTitles() const
    {
        QStringList titles;
        for (CBObject* object : window->itemsTreeController()->content())
            titles.append(object->valueForKey(QStringLiteral("Title")).toString());
        return titles;
    }

    // Asks the document's context and not the list, so it tells what was really removed even
    // before the window is rebuilt. The fetch request names no order, hence the sort.
    QStringList storedTitles() const
    {
        QStringList titles;
        for (CBManagedObject* album : document->managedObjectContext()->executeFetchRequest(CBFetchRequest(QStringLiteral("Album"))))
            titles.append(album->valueForKey(QStringLiteral("Title")).toString());
        titles.sort();
        return titles;
    }

    // Selects top-level rows, one single-step index path per row. The size check ends the helper
    // if the controller did not take exactly that many rows; it returns void because the ASSERT
    // macros need that.
    void select(const QList<int>& rows)
    {
        QList<CBIndexPath> paths;
        for (int row : rows)
            paths.append(CBIndexPath{row});
        window->itemsTreeController()->setSelectionIndexPaths(paths);
        ASSERT_EQ(window->itemsTreeController()->selectedObjects().size(), rows.size());
    }

    int collections = 0;
    CBDocument* document = nullptr;
    CBLayoutWindowControllerMusic* window = nullptr;
};

// The expected row is worked out from the list before the removal. For rows 3 and 4 nothing
// follows, so the row before them, "Charlie", is taken; for rows 1 and 2 the following "Delta" is.
// With all five gone there is no row to select.
TEST_F(CBRemoveItemsTest, TheRowAfterTheRemovedOnesIsSelectedElseTheOneBeforeNeverBelowTheFirst)
{
    const struct
    {
        const char* name;
        QList<int> rows;
        const char* selectedAfter; // nullptr: nothing
    } cases[] = {
        {"the first", {0}, "Bravo"},
        {"one in the middle", {2}, "Delta"},
        {"the last", {4}, "Delta"},
        {"the last two", {3, 4}, "Charlie"},
        {"a block in the middle", {1, 2}, "Delta"},
        {"the whole folder", {0, 1, 2, 3, 4}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openAlbums(CBFixtureCollection::titled(kTitles));
        ASSERT_EQ(listTitles(), kTitles);
        select(c.rows);
        // The titles are all different, so removeAll() takes out exactly one per row, and what is
        // left stays in title order, ready to compare with both the sorted store and the list.
        QStringList kept = kTitles;
        for (int row : c.rows)
            kept.removeAll(kTitles[row]);
        // The answer has to be waiting before the removal starts, since the question is asked and
        // answered inside that call.
        CBModalRunner::shared().answerAlert(CBAlertSecondButtonReturn); // "Yes"
        // Sent by its selector name with the window as argument, which also covers the lookup by
        // name; the other tests call the method directly.
        document->performSelector(QStringLiteral("removeSelectedRootItems:"), {CBVariant(window)});

        EXPECT_EQ(storedTitles(), kept);
        // Read before the follow-up steps run, so the document's own choice is checked apart from
        // the selection that the rebuilt window ends up with.
        const QVariantList toSelect = document->lastCollectiblesToSelect();
        if (c.selectedAfter) {
            ASSERT_EQ(toSelect.size(), 1);
            EXPECT_EQ(CBObjectFromVariant(toSelect.last())->valueForKey(QStringLiteral("Title")).toString(),
                      QLatin1String(c.selectedAfter));
        } else {
            EXPECT_TRUE(toSelect.isEmpty());
        }
        // The window's rebuild shows what is left, with that row selected.
        runFollowUpSteps();
        EXPECT_EQ(listTitles(), kept);
        const QList<CBObject*> selected = window->itemsTreeController()->selectedObjects();
        if (c.selectedAfter) {
            ASSERT_EQ(selected.size(), 1);
            EXPECT_EQ(selected.first()->valueForKey(QStringLiteral("Title")).toString(), QLatin1String(c.selectedAfter));
        } else {
            EXPECT_TRUE(selected.isEmpty());
        }
    }
}

TEST_F(CBRemoveItemsTest, TheQuestionNamesTheItemsAndItsDefaultNoKeepsThem)
{
    // The phrase has 26 characters, so six of them make 156, cut to 150. The question keeps the
    // first 99, three whole phrases and 21 characters more, followed by three dots.
    const QString longTitle = QString(QStringLiteral("Symphony No. 9 in D minor ")).repeated(6).left(150);
    ASSERT_EQ(longTitle.size(), 150);
    QList<CBFixtureAlbum> albums = CBFixtureCollection::titled(
        {longTitle, QStringLiteral("Zulu"), QStringLiteral("Zulu Two"), QStringLiteral("Copper Sky"), QStringLiteral("Tin Roof")});
    albums[1].artist = QStringLiteral("Ann Berg");
    albums[1].year = QStringLiteral("1999");
    albums[4].year = QStringLiteral("2004");
    openAlbums(albums);
    // The list's rows in the order it shows them.
    QStringList shown;
    // The titles were not given in alphabetical order, so rows are looked up by what the list
    // shows. The lookup compares whole titles, which keeps "Zulu" apart from "Zulu Two".
    CBTreeNode* rows = window->itemsTreeController()->arrangedObjects();
    for (qsizetype i = 0; i < rows->childCount(); ++i)
        shown.append(rows->childObject(i)->valueForKey(QStringLiteral("Title")).toString());
    const auto row = [&shown](const QString& title) { return int(shown.indexOf(title)); };
    const struct
    {
        const char* name;
        QList<int> rows;
        QString question;
    } cases[] = {
        {"a title of 150 characters", {row(longTitle)}, QStringLiteral("Are you sure you want to remove \"%1...\"?").arg(longTitle.left(99))},
        // The list's title of an album: title, artist, year.
        {"a short title", {row(QStringLiteral("Zulu"))}, QStringLiteral("Are you sure you want to remove \"Zulu - Ann Berg (1999)\"?")},
        {"two albums", {row(QStringLiteral("Zulu")), row(QStringLiteral("Zulu Two"))},
         QStringLiteral("Are you sure you want to remove the selected 2 albums?")},
        // Without an artist no dash is left hanging, with the year or without.
        {"no artist", {row(QStringLiteral("Copper Sky"))}, QStringLiteral("Are you sure you want to remove \"Copper Sky\"?")},
        {"no artist, a year", {row(QStringLiteral("Tin Roof"))}, QStringLiteral("Are you sure you want to remove \"Tin Roof (2004)\"?")},
    };
    // One collection serves all the cases because "No" changes nothing: the five albums, the empty
    // list of removed identities and the selection are checked again after every answer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        select(c.rows);
        // Earlier questions stay recorded, so the count is taken beforehand and must grow by
        // exactly one.
        const qsizetype waits = CBModalRunner::shared().waits().size();
        // Return presses the default button, "No".
        CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
        document->removeSelectedRootItems(window);
        ASSERT_EQ(CBModalRunner::shared().waits().size(), waits + 1);
        const CBModalWait wait = CBModalRunner::shared().waits().last();
        EXPECT_EQ(wait.title, QStringLiteral("Confirm delete"));
        EXPECT_EQ(wait.text.toStdString(), c.question.toStdString());
        EXPECT_EQ(storedTitles().size(), 5);
        EXPECT_TRUE(document->deletedCollectibles().isEmpty());
        EXPECT_EQ(window->itemsTreeController()->selectedObjects().size(), c.rows.size());
    }
    // Without the confirmation the removal asks nothing.
    defaults().setObject(0, QStringLiteral("kPreferencesConfirmOnRemove"));
    // No answer is prepared here, and the number of recorded waits must stay the same. The
    // preference is taken out again straight after the call, before the checks.
    select({row(QStringLiteral("Zulu Two"))});
    const qsizetype waits = CBModalRunner::shared().waits().size();
    document->removeSelectedRootItems(window);
    defaults().removeObjectForKey(QStringLiteral("kPreferencesConfirmOnRemove"));
    EXPECT_EQ(CBModalRunner::shared().waits().size(), waits);
    EXPECT_EQ(storedTitles(), QStringList({QStringLiteral("Copper Sky"), longTitle, QStringLiteral("Tin Roof"), QStringLiteral("Zulu")}));
}

// Three effects are kept apart: the identity added to the document's list, the notice sent per
// album, and the saved store. Bravo has an identity and Charlie has none, so the two differ only
// in the first.
TEST_F(CBRemoveItemsTest, EachRemovedAlbumLeavesItsSyncIdentityAndOneNoticeAndOneWithoutAHashLeavesNoEmptyEntry)
{
    openAlbums(CBFixtureCollection::titled(kTitles));
    const QList<CBObject*> albums = window->itemsTreeController()->content();
    auto* bravo = dynamic_cast<CBCollectible*>(albums[1]);
    auto* charlie = dynamic_cast<CBCollectible*>(albums[2]);
    ASSERT_TRUE(bravo && charlie);
    // Copied out now, because the album itself is deleted by the removal and must not be asked
    // afterwards.
    const QString bravoHash = bravo->ConnectHash();
    ASSERT_FALSE(bravoHash.isEmpty());
    // An album of an older collection that never got its sync identity.
    charlie->setConnectHash(QString());
    // Saving the emptied hash first means that the later hasChanges() check speaks for the removal
    // alone.
    ASSERT_TRUE(document->managedObjectContext()->save());
    // An entry from before shows that the removal appends to the list and does not replace it.
    document->setDeletedCollectibles({QStringLiteral("removed-before")});

    QList<QVariant> notices;
    CBNotificationCenter::defaultCenter().addObserverFor(this, QStringLiteral("CBDeterminedSyncStatus"), nullptr,
                                                         [&notices](const CBNotification& n) { notices.append(n.userInfo.value(QStringLiteral("object"))); });
    select({1, 2});
    CBModalRunner::shared().answerAlert(CBAlertSecondButtonReturn);
    document->removeSelectedRootItems(window);

    EXPECT_EQ(document->deletedCollectibles(), QStringList({QStringLiteral("removed-before"), bravoHash}));
    // Two notices with the value 0, one per album: the missing hash keeps Charlie out of the
    // identity list but does not hold back its notice.
    EXPECT_EQ(notices, QList<QVariant>({0, 0}));
    EXPECT_EQ(storedTitles(), QStringList({QStringLiteral("Alpha"), QStringLiteral("Delta"), QStringLiteral("Echo")}));
    // Saved: a fresh read of the store holds the same.
    EXPECT_FALSE(document->managedObjectContext()->hasChanges());
}
