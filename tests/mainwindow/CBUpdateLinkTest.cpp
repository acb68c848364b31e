// Updating, linking and unlinking the selection through the document. The online lookup's searches
// are doubles here that record what they are given; the update and link windows are the real ones,
// looked at while their runs are answered.

#include "CBMainWindowFixture.h"
#include "lookup/CBLinkWindowControllerBase.h"
#include "lookup/CBSearchMusic.h"
#include "lookup/CBUpdateAutomatically.h"
#include "model/CBMusicLookup.h"
#include "shell/CBWindowController.h"
#include "store/CBFetchRequest.h"
#include "store/CBPredicate.h"

#include <QMenu>

namespace {

// A search of the online lookup: what it was asked. Started, it sends nothing and fails.
class CBRecordedSearch : public CBSearchMusic
{
public:
    // Hands the item and the query type to the base class as well, so the windows can read them
    // from there. Connection errors are turned off because this search is bound to fail once
    // started.
    explicit CBRecordedSearch(const CBMusicSearchRequest& request) : request(request)
    {
        setCollectible(request.collectible);
        setQueryType(request.queryType);
        setThrowConnectionError(false);
    }
    QString makeQueryForType(int) const override { return QString(); }
    // A copy of the request, so the tests can still read the item and the disc ID after the
    // caller's request is gone.
    CBMusicSearchRequest request;
};

// Once installed, every search generated through the lookup is a CBRecordedSearch, which the casts
// in the helpers below rely on.
class CBRecordingLookup : public CBMusicLookup
{
public:
    std::unique_ptr<CBObject> generateSearch(const CBMusicSearchRequest& request) override
    {
        // Ownership goes to the caller, so the search lives only as long as whoever asked for it
        // keeps it.
        return std::make_unique<CBRecordedSearch>(request);
    }
    std::unique_ptr<CBObject> createNewSearchResult() override { return nullptr; }
    QString readTOC(const QString&) override { return {}; }
};

// What a window was given, by the titles of the discs its searches are for.
struct CBWindowRecord
{
    // The link window's entries are bare titles such as "Abbey Road - Disc 1"; the update window's
    // also carry the ID, as in "Kind of Blue / disc 5678".
    QStringList queue;
    bool started = false;
    bool linkAndUpdate = false;
    bool autoSelected = false;
    CBDocument* document = nullptr;
    // Counts the answered runs, so a window that never opened shows as 0 and one that opened twice
    // as 2.
    int runs = 0;
};

// Takes the search as the first of an argument list. An empty list, another kind of search or a
// search without an item gives "(no search)", which then shows up in the queue comparison instead
// of crashing the test.
QString searchedTitle(const QVariantList& arguments)
{
    auto* search = dynamic_cast<CBRecordedSearch*>(CBObjectFromVariant(arguments.value(0)));
    return search && search->request.collectible ? search->request.collectible->valueForKey(QStringLiteral("Title")).toString()
                                                 : QStringLiteral("(no search)");
}

// Both records are shared by all tests and the queues are only ever appended to, so they must be
// reset before each run that is to be checked.
CBWindowRecord updateRecord;
CBWindowRecord linkRecord;

} // namespace

// The music delegate, saying whether the cloud sync is offering links.
class CBLinkingDelegate : public CBMusicApplicationDelegate
{
    CB_OBJECT(CBLinkingDelegate)
public:
    // Set directly by a test; other code reads it through the key "isLinkingFromConnect"
    // registered below.
    bool linkingFromConnect = false;
};

// The static local makes the class definition happen once, on the first call. Naming the music
// delegate as superclass keeps its keys and operations available, and this class adds just one
// read-only key.
const CBClass* CBLinkingDelegate::staticClass()
{
    static const CBClass* record = &CBClass::define(
        QStringLiteral("CBLinkingDelegate"), CBMusicApplicationDelegate::staticClass(), {}, [](CBClass& cls) {
            cls.addKey(QStringLiteral("isLinkingFromConnect"),
                       [](const CBObject* o) { return QVariant(static_cast<const CBLinkingDelegate*>(o)->linkingFromConnect); });
        });
    return record;
}

// Opens a collection with the recording lookup and the linking delegate in place. A test prepares
// the answers to the modal runs first, then sends the document a selector, and afterwards reads
// what the answers recorded.
class CBUpdateLinkTest : public CBMainWindowFixture
{
protected:
    void SetUp() override
    {
        CBMainWindowFixture::SetUp();
        // Without these window classes the commands would have no window to run, so the test stops
        // here rather than failing later in a less obvious way.
        ASSERT_TRUE(CBWindowController::canMakeWindowWithSubClass(QStringLiteral("CBUpdateAutomatically")));
        ASSERT_TRUE(CBWindowController::canMakeWindowWithSubClass(QStringLiteral("CBLinkWindowController")));
        // The metadata is registered before the delegate is set, so its key can be read as soon as
        // the application hands it out.
        linking.registerMetadata();
        CBApplication::sharedApplication()->setDelegate(&linking);
        // The previous lookup is kept for TearDown. The exchange comes before the collection is
        // opened, so the document never meets another lookup.
        previousLookup = CBMusicLookup::install(&lookup);
        updateRecord = {};
        linkRecord = {};
        document = open(makeCollection());
        ASSERT_TRUE(document);
        window = windowOf(document);
        ASSERT_TRUE(window && window->orderedFolder);
        // The folder is selected and the follow-up steps are run here, before any test looks for
        // its albums in the list.
        window->selectTreeFolder(window->orderedFolder.get());
        runFollowUpSteps();
    }

    // The lookup double is a member of this fixture, so it has to be uninstalled before the
    // fixture is destroyed, or the installed pointer would dangle.
    void TearDown() override
    {
        CBMusicLookup::install(previousLookup);
        CBMainWindowFixture::TearDown();
    }

    // Returns the first root object whose title is exactly equal, or null when there is none.
    CBObject* album(const QString& title) const
    {
        for (CBCollectible* collectible : document->allRootObjects())
            if (collectible->Title() == title)
                return collectible;
        return nullptr;
    }

    // The size check catches an album that the list doesn't show. A failed ASSERT here leaves only
    // this helper, so the calling test carries on.
    void select(const QStringList& titles)
    {
        QList<CBObject*> albums;
        for (const QString& title : titles)
            albums.append(album(title));
        window->itemsTreeController()->setSelectedObjects(albums);
        ASSERT_EQ(window->itemsTreeController()->selectedObjects().size(), titles.size());
    }

    // The update window's run: its searches (the running one first) and whether it started.
    void answerUpdateWindowRun()
    {
        // Only stores the answer; the callback runs later, when the document opens the window. It
        // has to be called before the command, and the record is taken inside the run because the
        // document drops the controller afterwards.
        CBModalRunner::shared().answerWindow([this](QWidget*) {
            ++updateRecord.runs;
            // With no such controller the queue stays empty, and the test's comparison reports it.
            if (auto* update = dynamic_cast<CBUpdateAutomatically*>(document->updateController())) {
                QList<CBSearch*> searches = update->searches();
                // The running search is no longer among the waiting ones, so it is put back in
                // front to show the whole queue in order.
                if (update->currentSearch())
                    searches.prepend(update->currentSearch());
                for (CBSearch* search : searches) {
                    auto* recorded = dynamic_cast<CBRecordedSearch*>(search);
                    updateRecord.queue.append(searchedTitle({CBVariant(search)}) + QStringLiteral(" / disc ")
                                              + (recorded ? recorded->request.tavDiscID : QString()));
                }
                updateRecord.started = update->isRunning();
                updateRecord.document = update->rootDocument();
            }
            return CBModalResponseCommitted;
        });
    }

    // The link window's run is answered after a look at what the window was given.
    void answerLinkWindowRun()
    {
        // Prepared ahead of the command like the update window's answer, and it also has to look
        // at the controller during the run.
        CBModalRunner::shared().answerWindow([this](QWidget*) {
            ++linkRecord.runs;
            auto* link = dynamic_cast<CBLinkWindowControllerBase*>(document->linkController());
            // The run is still counted and answered when there is no link window, so the command
            // can return and the test can report the empty record.
            if (!link)
                return CBModalResponseClosed;
            for (CBSearch* search : link->searches())
                linkRecord.queue.append(searchedTitle({CBVariant(search)}));
            linkRecord.linkAndUpdate = link->shouldLinkAndUpdate();
            // The first search is selected and started; with nothing to link the window closed.
            linkRecord.autoSelected = link->searches().isEmpty() ? link->windowClosed()
                                                                 : link->selectedSearch() == link->searches().first()
                                                                       && link->searches().first()->isSearching();
            linkRecord.document = link->rootDocument();
            return CBModalResponseCommitted;
        });
    }

    // The application and the lookup registry work with the addresses of these two members, so
    // they have to live as long as the test.
    CBLinkingDelegate linking;
    CBRecordingLookup lookup;
    CBMusicLookup* previousLookup = nullptr;
    CBDocument* document = nullptr;
    CBLayoutWindowControllerMusic* window = nullptr;
};

// With their windows there, the list menu's update and link entries follow the selection (without
// them both are off: CBMenusStatisticsTest).
TEST_F(CBUpdateLinkTest, TheListMenusUpdateAndLinkEntriesAreOnWhileTheirWindowsExist)
{
    QMenu menu;
    // Builds a new entry for the selector and asks the window about it, so each call reflects the
    // selection of that moment.
    const auto enabled = [&](const char* selector) {
        QAction* item = window->makeMenuItem(&menu, QString::fromLatin1(selector), QString::fromLatin1(selector), nullptr);
        return window->validateMenuItem(item);
    };
    select({QStringLiteral("Abbey Road")});
    EXPECT_TRUE(enabled("tableMenuUpdateItems:"));
    EXPECT_TRUE(enabled("tableMenuLinkItems:"));
    window->itemsTreeController()->setSelectedObjects({});
    EXPECT_FALSE(enabled("tableMenuUpdateItems:"));
    EXPECT_FALSE(enabled("tableMenuLinkItems:"));
}

// In both mixed cases the update queue holds only the linked album. Even after "Yes" nothing gets
// linked, because the recorded searches fail, so "Abbey Road" stays out and every case starts from
// the same collection.
TEST_F(CBUpdateLinkTest, UnlinkedAlbumsAreOfferedTheLinkWindowAndOnlyLinkedOnesAreSearched)
{
    const struct
    {
        const char* name;
        QStringList selection;
        int answer; // 0: no question
        QStringList linkQueue;
        QStringList updateQueue;
    } cases[] = {
        {"one linked, one not, No", {"Kind of Blue", "Abbey Road"}, CBAlertSecondButtonReturn, {}, {"Kind of Blue / disc 5678"}},
        {"one linked, one not, Yes",
         {"Kind of Blue", "Abbey Road"},
         CBAlertFirstButtonReturn,
         {"Abbey Road - Disc 1"},
         {"Kind of Blue / disc 5678"}},
        {"only linked", {"Kind of Blue"}, 0, {}, {"Kind of Blue / disc 5678"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        updateRecord = {};
        linkRecord = {};
        select(c.selection);
        // The runner's list of waits keeps growing over the cases; remembering its size lets the
        // code below look at the new ones only.
        const qsizetype waits = CBModalRunner::shared().waits().size();
        // An answer is prepared only where a question or window is expected, in the order they
        // should come: alert, link window, update window.
        if (c.answer)
            CBModalRunner::shared().answerAlert(c.answer);
        if (!c.linkQueue.isEmpty())
            answerLinkWindowRun();
        answerUpdateWindowRun();
        // Returns after all the modal runs are over, so the records can be checked right away.
        document->performSelector(QStringLiteral("updateSelectedRootItems:"), {CBVariant(window)});

        const QList<CBModalWait> seen = CBModalRunner::shared().waits().mid(waits);
        ASSERT_FALSE(seen.isEmpty());
        // With an unlinked album selected the question must come before any window; with linked
        // ones only, a window is the first thing to open.
        if (c.answer) {
            EXPECT_EQ(seen.first().kind, CBModalWaitKind::Alert);
            EXPECT_EQ(seen.first().title, QStringLiteral("Unlinked Albums Found"));
            EXPECT_EQ(seen.first().text,
                      QStringLiteral("You have selected albums that are not linked to Atlas. Would you like to link those now?"));
        } else {
            EXPECT_EQ(seen.first().kind, CBModalWaitKind::Window);
        }
        EXPECT_EQ(linkRecord.runs, c.linkQueue.isEmpty() ? 0 : 1);
        EXPECT_EQ(linkRecord.queue, c.linkQueue);
        if (!c.linkQueue.isEmpty())
            EXPECT_TRUE(linkRecord.linkAndUpdate && linkRecord.autoSelected);
        EXPECT_EQ(updateRecord.runs, 1);
        EXPECT_EQ(updateRecord.queue, c.updateQueue);
        EXPECT_TRUE(updateRecord.started);
        EXPECT_EQ(updateRecord.document, document);
        // Each window is let go with its searches once its run is over.
        EXPECT_EQ(document->updateController(), nullptr);
        EXPECT_EQ(document->linkController(), nullptr);
    }
}

// Runs the same command twice over the whole collection, changing only the delegate's flag, and
// then links a selection that has nothing left to link.
TEST_F(CBUpdateLinkTest, DiscsMarkedNeverToLinkAreLeftOutOnlyWhileTheCloudSyncOffersLinks)
{
    auto* homework = dynamic_cast<CBAlbum*>(album(QStringLiteral("Homework")));
    // One disc exactly, so that marking the first one marks the whole album.
    ASSERT_TRUE(homework && homework->discsByRank().size() == 1);
    homework->discsByRank().first()->setTAVDiscID(QStringLiteral("-999"));
    // "Kind of Blue" is missing because it is already linked. The titles are in sorted order, to
    // match the sorted queue below.
    const QStringList unlinked = {"Abbey Road - Disc 1", "Goldberg Variations - Disc 1", "Homework - Disc 1",
                                  "Untitled Demo - Disc 1"};
    const struct
    {
        const char* name;
        bool fromConnect;
        QStringList queue;
    } cases[] = {
        {"the person links", false, unlinked},
        {"the cloud sync offers links", true, {"Abbey Road - Disc 1", "Goldberg Variations - Disc 1", "Untitled Demo - Disc 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        linkRecord = {};
        // With the flag off, all four discs are queued, the marked one included; with it on,
        // "Homework - Disc 1" drops out and three remain.
        linking.linkingFromConnect = c.fromConnect;
        answerLinkWindowRun();
        document->performSelector(QStringLiteral("linkAllRootItems:"), {QVariant()});
        QStringList queue = linkRecord.queue;
        // Sorted so that the test doesn't depend on the order in which the document visits its
        // albums.
        queue.sort();
        EXPECT_EQ(queue, c.queue);
        EXPECT_EQ(linkRecord.runs, 1);
        EXPECT_FALSE(linkRecord.linkAndUpdate);
        EXPECT_EQ(linkRecord.document, document);
    }
    linking.linkingFromConnect = false;
    // Linking the selection only: the linked album gives the window nothing to search.
    linkRecord = {};
    select({QStringLiteral("Kind of Blue")});
    answerLinkWindowRun();
    document->performSelector(QStringLiteral("linkSelectedRootItems:"), {QVariant()});
    EXPECT_TRUE(linkRecord.queue.isEmpty());
    // The queue is empty, so this flag stands for the window having closed itself, not for a
    // selected search.
    EXPECT_TRUE(linkRecord.autoSelected);
    EXPECT_EQ(linkRecord.runs, 1);
}

TEST_F(CBUpdateLinkTest, UnlinkingClearsTheAlbumAndItsDiscsAndSaves)
{
    auto* kindOfBlue = dynamic_cast<CBAlbum*>(album(QStringLiteral("Kind of Blue")));
    // Album and disc must both be linked at the start, or the checks after the command would pass
    // without anything having changed.
    ASSERT_TRUE(kindOfBlue && kindOfBlue->isLinked() && kindOfBlue->discsByRank().first()->isLinked());
    select({QStringLiteral("Kind of Blue")});
    document->performSelector(QStringLiteral("unlinkSelectedRootItems:"), {QVariant()});
    EXPECT_FALSE(kindOfBlue->isLinked());
    EXPECT_FALSE(kindOfBlue->discsByRank().first()->isLinked());
    // No pending changes means that the command saved by itself, as the test never does.
    EXPECT_FALSE(document->managedObjectContext()->hasChanges());
    // What another reader of the store sees.
    std::unique_ptr<CBManagedObjectContext> fresh = document->managedObjectContextFromMainStore();
    // The request has no predicate, so it fetches the discs of all albums. The new context reads
    // from the store and can't see changes that exist only in the document's memory.
    CBFetchRequest discs(QStringLiteral("Disc"));
    int linked = 0;
    for (CBManagedObject* disc : fresh->executeFetchRequest(discs))
        linked += dynamic_cast<CBDisc*>(disc)->isLinked() ? 1 : 0;
    // Zero is right for the whole collection because "Kind of Blue" was its only linked album.
    EXPECT_EQ(linked, 0);
}
