// The link window against the service emulator and a collection on disk: the discs without an
// online ID are searched by their hex disc ID, title, artist and barcode; the matches are summed up
// in the queue; a link writes the ticked match's IDs into the album and disc, link and update
// fetches the details one search after another and loads them; the loop takes each search once;
// Cancel keeps what was linked; the previews open only what a preview may open; a failed search
// shows why in a row that is never a match.

#include "../shell/CBDocumentFixture.h"
#include "CBDebugLogCatcher.h"
#include "CBFixtureCollection.h"
#include "CBServiceEmulator.h"

#include "foundation/CBPreferenceKeys.h"
#include "lookup/CBLinkWindowController.h"
#include "lookup/CBOutlineView.h"
#include "lookup/CBSearchMusic.h"
#include "lookup/CBSearchResultMusic.h"
#include "mainwindow/CBTemplateManager.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBTrack.h"

#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QTcpServer>
#include <QTest>

namespace {

// A link step that refuses every search, counting how often each was offered.
class CBRefusingLinkWindow : public CBLinkWindowController
{
public:
    // Counts the offer before refusing, and leaves the search in the queue as it was. A loop that
    // kept taking the first linkable search would therefore meet the same one again and push its
    // count past 1.
    bool linkSearch(CBSearch* search) override
    {
        ++offered[search];
        return false;
    }
    // Keyed by the search's address; reading it with value() gives 0 for a search that was not
    // offered, so a test can tell "skipped" from "offered once".
    QHash<CBSearch*, int> offered;
};

} // namespace

// Each test starts from a freshly written collection of five albums, builds a window with
// makeWindow(), drives it through its public commands, and then compares three things: what the
// window shows, what the album and disc hold, and which requests the emulator logged.
class CBLinkWindowTest : public CBEmulatorSuite<CBDocumentFixture>
{
protected:
    // A failed ASSERT in here makes GoogleTest skip the test body but still run TearDown(), so
    // TearDown() must cope with a window that was never made.
    void SetUp() override
    {
        CBDocumentFixture::SetUp();
        useEmulator();
        // Records each address and reports success, so no browser or mail program starts. The
        // lambda captures this fixture, which is why TearDown() replaces it.
        delegate.setURLOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        CBTemplateManager* catalogue = CBTemplateManager::sharedManager();
        ASSERT_TRUE(catalogue);
        CBTemplateSubItem* variant = catalogue->template_(QStringLiteral("Zircon Compact"), QStringLiteral("Light"));
        ASSERT_TRUE(variant && variant->parent()) << "the program's preview template";
        // Remembered before it is replaced: the catalogue is shared by the whole process, so
        // without putting it back in TearDown() the choice would reach later tests.
        previousTemplate = catalogue->previewTemplate();
        catalogue->setPreviewTemplate(variant);

        QList<CBFixtureAlbum> albums;
        // The title is the handle by which the tests find an album and its disc. The artist is the
        // same throughout, so it tells no album from another.
        for (const char* title : {"Kind of Blue", "Night Drive", "Blue Hour Sessions", "Blue Hour", "Untitled Demo"}) {
            CBFixtureAlbum album;
            album.title = QString::fromLatin1(title);
            album.artist = QStringLiteral("Ann Berg");
            album.tracks = 3;
            albums.append(album);
        }
        // The one album that is already linked; the link command must leave it out of its queue.
        albums[0].linked = true;
        albums[0].tavID = QStringLiteral("1005");
        const QString package = path(QStringLiteral("Link.qdbx"));
        ASSERT_EQ(CBFixtureCollection::write(package, albums), QString());
        document = open(package);
        ASSERT_TRUE(document);
        // The disc's online ID is set on the opened document, after the package is written, to
        // complete the link that the album's own ID began.
        disc(QStringLiteral("Kind of Blue"))->setTAVDiscID(QStringLiteral("2005"));
        // Each unlinked album is found by one thing: its disc ID, its barcode, its title; the last
        // by nothing.
        disc(QStringLiteral("Night Drive"))->setHexCddbID(QStringLiteral("0A0B0C01"));
        album(QStringLiteral("Blue Hour Sessions"))->setUPC(QStringLiteral("5012345678900"));
        // Saved here so that a later hasChanges() speaks only of what the window did. The tests
        // read "no changes" as "the link was saved" or as "nothing was touched".
        ASSERT_TRUE(document->managedObjectContext()->save());
    }

    void TearDown() override
    {
        // The window goes before the searches because its queue holds plain pointers to them.
        window.reset();
        searches.clear();
        CBSearch::setTimeOutMillisecondsForTesting(0);
        // Drops the lambda that captured this fixture before the fixture is gone.
        delegate.setURLOpener({});
        CBTemplateManager::sharedManager()->setPreviewTemplate(previousTemplate);
        // An empty string means the script of modal answers has nothing to complain of. Asking
        // here covers every test of the fixture, including those that expect no dialog.
        EXPECT_EQ(CBModalRunner::shared().scriptProblems(), QString()) << str(CBModalRunner::shared().scriptProblems());
        CBDocumentFixture::TearDown();
    }

    // Looks the album up afresh on each call, so a test sees the document's present state and not
    // a pointer it took earlier.
    CBAlbum* album(const QString& title) const { return albumTitled(document, title); }
    // Gives the first disc by rank, or nullptr when the title is unknown or the album has no
    // discs. makeWindow() reports a nullptr; the tests that use the result directly rely on the
    // titles written in SetUp().
    CBDisc* disc(const QString& title) const
    {
        CBAlbum* found = album(title);
        return found && !found->discsByRank().isEmpty() ? found->discsByRank().first() : nullptr;
    }

    // The window over the discs of the albums, as the document makes it, before autoSelectSearch.
    template <class Window = CBLinkWindowController>
    Window* makeWindow(const QStringList& titles, bool linkAndUpdate = false)
    {
        std::unique_ptr<CBLinkWindowController> made;
        // The standard window is made by its class name, through the same kind of factory call
        // that takes a name at run time. A test's own subclass has no such name to go by, so it is
        // constructed directly.
        if constexpr (std::is_same_v<Window, CBLinkWindowController>) {
            std::unique_ptr<CBWindowController> byName = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBLinkWindowController"));
            // The factory gives the base type; a wrong class turns into nullptr here and is
            // reported by the check below.
            made.reset(dynamic_cast<CBLinkWindowController*>(byName.release()));
        } else {
            made = std::make_unique<Window>();
        }
        // EXPECT with an early return, because ASSERT needs a function that returns void.
        EXPECT_TRUE(made);
        if (!made)
            return nullptr;
        // The fixture owns the window from here on. The document is set before loadWindow() and
        // the queue is filled after it, so keep this order.
        window = std::move(made);
        window->setRootDocument(document);
        window->loadWindow();
        for (const QString& title : titles) {
            CBDisc* found = disc(title);
            EXPECT_TRUE(found) << str(title);
            if (!found)
                continue;
            // The fixture takes ownership of the generated search and the window gets only its
            // address. The entry in the vector must therefore stay until the window is gone.
            searches.push_back(std::shared_ptr<CBObject>(found->generateSearch()));
            window->addToSearchQueue(searches.back().get());
        }
        window->setShouldLinkAndUpdate(linkAndUpdate);
        // The caller borrows this pointer: it ends with window.reset() or with the next
        // makeWindow(). The cast holds because the object was either built as Window or checked by
        // the dynamic_cast above.
        return static_cast<Window*>(window.get());
    }

    // The index is the search's place in the list given to makeWindow(), not its place in the
    // queue. search(2) still means the third title after the first two have been linked and have
    // left the window.
    CBSearch* search(int index) const { return dynamic_cast<CBSearch*>(searches.at(index).get()); }

    // Waits until none of the searches runs and the window is idle.
    bool settle()
    {
        // Three things have to be quiet: the queue's own searches, the window itself, and the
        // window's current lookup. The last is asked separately because the details of a match are
        // fetched by a search that is not in the fixture's list. The result is false if the wait
        // ends before that, hence the ASSERT_TRUE around the calls.
        return processEventsUntil([this] {
            for (const auto& object : searches)
                if (static_cast<CBSearch*>(object.get())->isSearching())
                    return false;
            return !window->isBusy() && !(window->theSearch() && window->theSearch()->isSearching());
        });
    }

    // Starts the queue's first search as the document does and waits for it and the first preview.
    bool autoSelectAndSettle()
    {
        // Only the first search is started this way; a test that needs the others as well calls
        // searchAll() or starts them one by one.
        window->autoSelectSearch();
        return settle();
    }

    // What the queue table shows in a column, row by row.
    QStringList queueColumn(const QString& title) const
    {
        // The column is found by its header text, so the tests do not depend on the order of the
        // columns. Each row gives one entry, which lets a single comparison check both the texts
        // and the number of rows.
        QStringList values;
        QAbstractItemModel* model = window->searchTableView->model();
        int column = -1;
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->headerData(c, Qt::Horizontal).toString() == title)
                column = c;
        for (int row = 0; row < model->rowCount(); ++row)
            values.append(model->index(row, column).data().toString());
        return values;
    }

    QStringList detailRequests() const
    {
        // Gives the album IDs in the order in which the requests are logged, so a comparison
        // checks the order as well as the number. An unreadable log fails the test here and counts
        // as an empty list instead of stopping in the middle.
        QStringList ids;
        const auto requests = s_emulator->requestsTo(QStringLiteral("details.php"));
        EXPECT_TRUE(requests) << str(s_emulator->errorString());
        for (const QJsonObject& request : requests.value_or(QList<QJsonObject>()))
            ids.append(request.value(QLatin1String("named")).toObject().value(QLatin1String("tavAlbumID")).toString());
        return ids;
    }

    static QString str8(const QByteArray& bytes) { return QString::fromUtf8(bytes); }

    CBDocument* document = nullptr;
    CBTemplateSubItem* previousTemplate = nullptr;
    QList<QUrl> opened;
    // The document keeps the searches; the window goes first.
    std::vector<std::shared_ptr<CBObject>> searches;
    // Declared after the searches because members are destroyed in reverse order: the window would
    // go first even without the explicit reset.
    std::unique_ptr<CBLinkWindowController> window;
};

TEST_F(CBLinkWindowTest, ADiscIsSearchedByItsHexDiscIDInTheTOCFieldWithTheAlbumsTitleArtistAndBarcode)
{
    makeWindow({QStringLiteral("Night Drive"), QStringLiteral("Blue Hour Sessions")});
    // The search generated from a disc begins as an update search. An edit in the criteria sheet
    // later turns it into a plain one.
    EXPECT_EQ(search(0)->queryType(), int(CBSearchQueryTypeUpdateSearch));
    ASSERT_TRUE(autoSelectAndSettle());
    const auto sent = s_emulator->requestsTo(QStringLiteral("search.php"));
    ASSERT_TRUE(sent) << str(s_emulator->errorString());
    // Only the selected search starts by itself.
    ASSERT_EQ(sent->size(), 1);
    const QJsonObject named = sent->first().value(QLatin1String("named")).toObject();
    // The disc ID given to Night Drive in SetUp() travels in the TOC field; the field named hexID
    // stays empty, as checked below.
    EXPECT_EQ(named.value(QLatin1String("TOC")).toString(), QStringLiteral("0A0B0C01"));
    EXPECT_EQ(named.value(QLatin1String("title")).toString(), QStringLiteral("Night Drive"));
    EXPECT_EQ(named.value(QLatin1String("artist")).toString(), QStringLiteral("Ann Berg"));
    // Night Drive has no barcode. A missing key and an empty value both read as an empty string
    // here, so either form of the request passes.
    EXPECT_EQ(named.value(QLatin1String("barcode")).toString(), QString());
    EXPECT_EQ(named.value(QLatin1String("hexID")).toString(), QString());
}

TEST_F(CBLinkWindowTest, TheQueueSumsUpEachSearchsMatchesAndTheFirstIsTicked)
{
    // One case for each outcome of a search: a single match, several matches, none. The rows count
    // what the table shows, so the case without a match still has one row, its message.
    const struct
    {
        const char* album;
        const char* matches;
        const char* status;
        int rows;
        const char* firstTitle; // the title column of the first row
    } cases[] = {
        {"Night Drive", "1 match found and auto-selected", "1 result", 1, "Blue Hour"},
        {"Blue Hour Sessions", "3 matches found and 1 selected", "3 results", 3, "Blue Hour"},
        // The "No match found" row hides its check box: the search keeps no results.
        {"Untitled Demo", "0 matches", "No Results", 1, "No results found. Change the search criteria and try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.album);
        // Each case needs its own window and an empty list of searches; otherwise search(0) would
        // still be the search of the case before.
        window.reset();
        searches.clear();
        makeWindow({QString::fromLatin1(c.album)});
        EXPECT_EQ(queueColumn(QStringLiteral("Matches")), QStringList{QStringLiteral("Not searched yet")});
        ASSERT_TRUE(autoSelectAndSettle());
        EXPECT_EQ(queueColumn(QStringLiteral("Matches")), QStringList{QString::fromLatin1(c.matches)});
        EXPECT_EQ(queueColumn(QStringLiteral("Title")), QStringList{QString::fromLatin1(c.album)});
        EXPECT_EQ(search(0)->searchStatus(), QString::fromLatin1(c.status));
        QAbstractItemModel* results = window->resultTableView->model();
        ASSERT_EQ(results->rowCount(), c.rows);
        EXPECT_EQ(results->index(0, 1).data().toString(), QString::fromLatin1(c.firstTitle));
        // The row count alone cannot tell a match from a message. Untitled Demo has one row but an
        // empty searchResults(), so matched is false and the first cell is expected to have no
        // check state at all, which differs from an unticked one.
        const bool matched = c.rows > 0 && window->searchResults().size() > 0;
        EXPECT_EQ(results->index(0, 0).data(Qt::CheckStateRole), matched ? QVariant(Qt::Checked) : QVariant());
        if (matched) {
            EXPECT_EQ(window->selectedSearchResult(), window->searchResults().first());
            // The search ticks its first match by itself; with three results, rows 1 and 2 must
            // stay unticked.
            for (int row = 1; row < c.rows; ++row)
                EXPECT_EQ(results->index(row, 0).data(Qt::CheckStateRole), QVariant(Qt::Unchecked)) << row;
        }
    }
}

TEST_F(CBLinkWindowTest, TheMessageRowNamesTheAlbumInTheTitleColumnWhileTheSearchWaits)
{
    makeWindow({QStringLiteral("Untitled Demo")});
    // Selects the search and loads its rows without starting it, unlike autoSelectSearch(). That
    // leaves the waiting message on show, with no request sent.
    window->setSelectedSearch(search(0));
    window->loadSearchResultsFromSelectedSearch();
    QAbstractItemModel* results = window->resultTableView->model();
    ASSERT_EQ(results->rowCount(), 1);
    EXPECT_EQ(results->index(0, 1).data().toString(),
              QStringLiteral("Not searched yet. Select a album from the queue and click 'Search' to search."));
    EXPECT_EQ(results->index(0, 0).data(Qt::CheckStateRole), QVariant());
}

TEST_F(CBLinkWindowTest, TicksAreExclusiveAndAColumnHeaderSortsTheListBothWays)
{
    makeWindow({QStringLiteral("Blue Hour Sessions")});
    ASSERT_TRUE(autoSelectAndSettle());
    ASSERT_EQ(window->searchResults().size(), 3);
    QAbstractItemModel* results = window->resultTableView->model();
    // Goes through the model, as the check box in the table does, so the window has to move the
    // tick itself.
    results->setData(results->index(2, 0), Qt::Checked, Qt::CheckStateRole);
    QList<bool> ticks;
    for (CBSearchResult* result : window->searchResults())
        ticks.append(result->isChecked());
    // The search had ticked the first match. Ticking the third must clear that one: true, false,
    // false becomes false, false, true.
    EXPECT_EQ(ticks, (QList<bool>{false, false, true}));
    EXPECT_EQ(window->selectedSearchResult(), window->searchResults().at(2));
    // The tick moved but their number did not, so the summary in the queue keeps its wording.
    EXPECT_EQ(queueColumn(QStringLiteral("Matches")), QStringList{QStringLiteral("3 matches found and 1 selected")});

    // Reads the titles from the list the window displays, which is the one a header click
    // reorders.
    const auto formats = [this] {
        QStringList list;
        for (CBSearchResult* result : window->searchResults())
            list.append(result->resultDetails().value(QStringLiteral("title")).toString());
        return list;
    };
    // The first click sorts upwards. The three titles share the start "Blue Hour"; the shortest
    // comes first, then the one with "&", then the one with "(".
    window->tableViewDidClickTableColumn(QStringLiteral("title"));
    EXPECT_EQ(formats(), (QStringList{"Blue Hour", "Blue Hour & Other Songs", "Blue Hour (Reissue)"}));
    // A second click on the same column turns the order round.
    window->tableViewDidClickTableColumn(QStringLiteral("title"));
    EXPECT_EQ(formats(), (QStringList{"Blue Hour (Reissue)", "Blue Hour & Other Songs", "Blue Hour"}));
    // The search keeps its own order.
    EXPECT_EQ(CBLinkWindowControllerBase::resultsOf(search(0)).first()->tavID(), QStringLiteral("4711"));
}

TEST_F(CBLinkWindowTest, LinkAllLinksTheTwoLinkableSearchesAndStartsTheUnsearchedOne)
{
    makeWindow({QStringLiteral("Night Drive"), QStringLiteral("Blue Hour Sessions"), QStringLiteral("Untitled Demo")});
    ASSERT_TRUE(autoSelectAndSettle());
    window->searchClicked(1);
    // A click and then a double click on the second row, the way a mouse would deliver them.
    // Afterwards that search has run, while the third is still waiting.
    window->searchDoubleClicked(1);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(search(1)->isSearched());
    // The second match of the barcode search is the one.
    window->setSelectedSearch(search(1));
    window->loadSearchResultsFromSelectedSearch();
    // Moves the tick from the first match to the second, 4712. Without this, the test could not
    // tell "links the ticked match" from "links the first match".
    window->resultItemChecked(1);
    ASSERT_TRUE(settle());
    ASSERT_FALSE(search(2)->isSearched());
    // Empties the request log. The searches and previews so far have left entries there, and the
    // counts below must cover only what linkAll() causes.
    ASSERT_TRUE(s_emulator->reset());

    window->linkAll(nullptr);
    // No events are processed between the command and these checks, so the IDs must be written
    // before linkAll() returns. Each disc gets the disc ID of its ticked match: 88 for 4711, 89
    // for 4712.
    EXPECT_EQ(album(QStringLiteral("Night Drive"))->TAVID(), QStringLiteral("4711"));
    EXPECT_EQ(disc(QStringLiteral("Night Drive"))->TAVDiscID(), QStringLiteral("88"));
    EXPECT_EQ(album(QStringLiteral("Blue Hour Sessions"))->TAVID(), QStringLiteral("4712"));
    EXPECT_EQ(disc(QStringLiteral("Blue Hour Sessions"))->TAVDiscID(), QStringLiteral("89"));
    EXPECT_FALSE(document->managedObjectContext()->hasChanges()) << "saved";
    // The third is left, selected and started.
    ASSERT_EQ(window->searches().size(), 1);
    EXPECT_EQ(window->searches().first(), search(2));
    EXPECT_EQ(window->selectedSearch(), search(2));
    EXPECT_TRUE(search(2)->isSearching());
    // A search is still in the queue, so the window has to stay open.
    EXPECT_FALSE(window->windowClosed());
    // Lets the third search finish before the log is read. It finds nothing, so no match follows
    // whose preview would ask for details.
    ASSERT_TRUE(settle());
    const auto sent = s_emulator->requestsTo(QStringLiteral("search.php"));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->size(), 1);
    // Only the link is written: no details were asked for.
    EXPECT_EQ(detailRequests(), QStringList());
}

TEST_F(CBLinkWindowTest, LinkAndUpdateFetchesTheTwoSearchesDetailsInTurnAndCloses)
{
    makeWindow({QStringLiteral("Night Drive"), QStringLiteral("Blue Hour Sessions")}, true);
    // Runs the whole queue, one search after the other, where autoSelectSearch() would run only
    // the first.
    window->searchAll(nullptr);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(search(0)->isSearched() && search(1)->isSearched());
    // The barcode search's third match, which has no covers.
    window->setSelectedSearch(search(1));
    window->loadSearchResultsFromSelectedSearch();
    window->resultItemChecked(2);
    // The new tick can start a lookup for the preview. It has to end before the log is emptied, or
    // its request could be counted among those of the link.
    ASSERT_TRUE(settle());
    ASSERT_TRUE(s_emulator->reset());
    // The matches are taken now because linking takes the searches out of the queue. The fixture
    // still owns those searches, so the pointers last until the end of the test.
    CBSearchResult* first = CBLinkWindowControllerBase::resultsOf(search(0)).first();
    CBSearchResult* third = CBLinkWindowControllerBase::resultsOf(search(1)).at(2);
    // Neither match has been loaded yet, so the true found at the end is the work of link and
    // update.
    ASSERT_FALSE(first->isLoaded || third->isLoaded);

    window->linkAll(nullptr);
    // Both linked at once; the first's details are on their way, the second waits its turn.
    EXPECT_EQ(album(QStringLiteral("Night Drive"))->TAVID(), QStringLiteral("4711"));
    EXPECT_EQ(album(QStringLiteral("Blue Hour Sessions"))->TAVID(), QStringLiteral("4713"));
    // The links are written at once, but the updates form a chain: both searches are in it, and
    // only the first is being worked on.
    EXPECT_EQ(window->searchesForUpdate(), (QList<CBSearch*>{search(0), search(1)}));
    EXPECT_EQ(window->selectedSearchForUpdate(), search(0));
    EXPECT_FALSE(window->windowClosed());
    // The window closes itself when the chain is empty, so waiting for the close is waiting for
    // the last update.
    ASSERT_TRUE(processEventsUntil([this] { return window->windowClosed(); }));

    EXPECT_EQ(detailRequests(), (QStringList{"4711", "4713"}));
    for (CBSearchResult* result : {first, third}) {
        // The match keeps the lookup that fetched its details. The reply becomes a single child of
        // the match, and it is this child, not the match, that takes the query type for updating a
        // linked album.
        auto* lookup = dynamic_cast<CBSearch*>(result->theSearch());
        ASSERT_TRUE(lookup);
        EXPECT_EQ(lookup->queryType(), int(CBSearchQueryTypeResultDetails));
        EXPECT_TRUE(result->isLoaded);
        ASSERT_EQ(result->children().size(), 1);
        EXPECT_EQ(result->children().first()->parent(), result);
        EXPECT_EQ(result->children().first()->queryType(), int(CBSearchQueryTypeUpdateLinked));
    }
    EXPECT_TRUE(window->searchesForUpdate().isEmpty());
    EXPECT_EQ(window->statusValue(), QStringLiteral("Details retrieved"));
    EXPECT_FALSE(document->managedObjectContext()->hasChanges()) << "saved";
}

TEST_F(CBLinkWindowTest, AnExactMatchWithoutAChildUpdatesFromTheResultThatHoldsTheDetails)
{
    makeWindow({QStringLiteral("Blue Hour")}, true);
    ASSERT_TRUE(autoSelectAndSettle());
    ASSERT_TRUE(search(0)->isExactMatch());
    // value(0) gives nullptr for an empty list where first() would be out of range, so the
    // assertion below can report a search without results.
    CBSearchResult* result = CBLinkWindowControllerBase::resultsOf(search(0)).value(0);
    ASSERT_TRUE(result && result->children().isEmpty() && result->isChecked());
    ASSERT_TRUE(s_emulator->reset());

    // Created only now, so the text holds what is logged during linkAll() and nothing from the
    // search before it.
    CBDebugLogCatcher log;
    window->linkAll(nullptr);
    // Closed without processing any events: the details are at hand, so there is no reply to wait
    // for.
    EXPECT_TRUE(window->windowClosed());
    EXPECT_EQ(album(QStringLiteral("Blue Hour"))->TAVID(), QStringLiteral("4711"));
    // The details came with the search: loaded from the result itself, nothing fetched.
    EXPECT_EQ(detailRequests(), QStringList());
    // With no child to carry it, the match itself takes the query type that the child has when
    // details are fetched.
    EXPECT_EQ(result->queryType(), int(CBSearchQueryTypeUpdateLinked));
    EXPECT_TRUE(log.text().contains(QStringLiteral("Successfully updated collectible"))) << str(log.text());
}

// The queue's searches are the discs'; the details describe the whole album. Link and update
// merges them into the album, whose disc then takes its part by its online ID: the album's values
// and the reply's other disc arrive, and the reply's disc never becomes a track of the disc.
TEST_F(CBLinkWindowTest, LinkAndUpdateMergesTheDetailsIntoTheAlbum)
{
    // Both ways by which details reach the album, with the same outcome expected. Both cases end
    // at online album 4711 but use different local albums of one collection, so the second still
    // starts from an album that was not updated.
    const struct
    {
        const char* name;
        const char* title;
        bool fetched;
    } cases[] = {
        {"details in hand (an exact match)", "Blue Hour", false},
        {"details fetched for the match", "Night Drive", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString title = QString::fromLatin1(c.title);
        // An empty subtitle to begin with, so that "Deluxe Edition" further down can only have
        // come from the reply.
        ASSERT_TRUE(album(title) && album(title)->SubTitle().isEmpty());
        makeWindow({title}, true);
        ASSERT_TRUE(autoSelectAndSettle());
        ASSERT_TRUE(s_emulator->reset());
        window->linkAll(nullptr);
        // For the exact match the window is already closed and this returns at once; for Night
        // Drive it waits for the details and the merge.
        ASSERT_TRUE(processEventsUntil([this] { return window->windowClosed(); }));
        // The preview's lookup for Night Drive was logged before the reset, so "4711" here means
        // that link and update asks again and does not reuse what the preview fetched.
        EXPECT_EQ(detailRequests(), c.fetched ? QStringList{"4711"} : QStringList());
        EXPECT_FALSE(document->managedObjectContext()->hasChanges()) << "saved";

        // Looked up again after the merge, so the checks read the album that the document now
        // holds.
        CBAlbum* linked = album(title);
        ASSERT_TRUE(linked);
        EXPECT_EQ(linked->TAVID(), QStringLiteral("4711"));
        EXPECT_EQ(linked->SubTitle(), QStringLiteral("Deluxe Edition"));
        // The reply's disc 88 is the linked disc; its second disc (no online ID) is new.
        const QList<CBDisc*> discs = linked->discsByRank();
        // The local album had one disc. Two mean that the reply's first disc was merged into it by
        // its ID; had the match by ID failed, the reply's disc would not have come together with
        // the local one.
        ASSERT_EQ(discs.size(), 2);
        EXPECT_EQ(discs[0]->TAVDiscID(), QStringLiteral("88"));
        const auto titles = [](CBDisc* disc) {
            QStringList tracks;
            for (CBTrack* track : disc->allDiscTracks())
                tracks.append(track->Title());
            return tracks;
        };
        const QStringList own = titles(discs[0]);
        // One title that must not be among the tracks and one that must: the absence alone would
        // also hold for a disc that received nothing.
        EXPECT_FALSE(own.contains(QStringLiteral("Blue Hour (Evening)"))) << str(own.join(u'|'));
        EXPECT_TRUE(own.contains(QStringLiteral("Intro"))) << str(own.join(u'|'));
        // The new disc has only its own track, so the tracks of the two discs were not mixed.
        EXPECT_EQ(titles(discs[1]), QStringList{QStringLiteral("Outro")});
        window.reset();
        searches.clear();
    }
}

// A details lookup that fails, for the match's preview or for link and update, says why on the
// status line and leaves the match and the album as they were.
TEST_F(CBLinkWindowTest, AFailedDetailsLookupSaysWhyOnTheStatusLine)
{
    // The wording depends on the kind of failure: a reply that cannot be decoded is the server's
    // error, while an empty one is taken for a missing connection.
    const struct
    {
        const char* name;
        const char* fault;
        bool linkAndUpdate;
        const char* status;
    } cases[] = {
        {"preview, not Base64", "notbase64", false, "Search failed (Server error)"},
        {"preview, empty answer", "empty", false, "Search failed (No internet connection?)"},
        {"link and update, not Base64", "notbase64", true, "Search failed (Server error)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s_emulator->reset());
        makeWindow({QStringLiteral("Night Drive")}, c.linkAndUpdate);
        // Only the details request is made to fail, so the search still finds its match. The fault
        // must be armed before the search starts, because the match's preview asks for details as
        // soon as the match is ticked.
        ASSERT_TRUE(s_emulator->armFault(QStringLiteral("details.php"), QLatin1String(c.fault)));
        ASSERT_TRUE(autoSelectAndSettle());
        CBSearchResult* match = CBLinkWindowControllerBase::resultsOf(search(0)).value(0);
        ASSERT_TRUE(match);
        if (c.linkAndUpdate) {
            window->linkAll(nullptr);
            // A failed update must not keep the window open: the chain moves on and ends as it
            // would after a success.
            ASSERT_TRUE(processEventsUntil([this] { return window->windowClosed(); }));
            // The link is written before the details are asked for, so it outlives their failure.
            // The empty subtitle shows that nothing was merged.
            EXPECT_EQ(album(QStringLiteral("Night Drive"))->TAVID(), QStringLiteral("4711"));
            EXPECT_TRUE(album(QStringLiteral("Night Drive"))->SubTitle().isEmpty());
        }
        // The preview makes one request. Link and update makes a second, since the failed preview
        // left the match without details.
        EXPECT_EQ(detailRequests().size(), c.linkAndUpdate ? 2 : 1);
        EXPECT_TRUE(match->detailXML().isEmpty());
        EXPECT_EQ(window->statusValue(), QLatin1String(c.status));
        window.reset();
        searches.clear();
    }
}

TEST_F(CBLinkWindowTest, AnExactMatchWhoseResultHoldsNoDetailsIsSkippedWithADebugLine)
{
    makeWindow({QStringLiteral("Blue Hour")}, true);
    ASSERT_TRUE(autoSelectAndSettle());
    CBSearchResult* result = CBLinkWindowControllerBase::resultsOf(search(0)).value(0);
    ASSERT_TRUE(result);
    // Takes away the details that came with the search, leaving an exact match with nothing to
    // update from.
    result->setDetailXML(QByteArray());
    CBDebugLogCatcher log;
    window->linkAll(nullptr);
    // The link needs only the IDs, so it is written all the same; only the update is left out, and
    // the window closes as usual.
    EXPECT_EQ(album(QStringLiteral("Blue Hour"))->TAVID(), QStringLiteral("4711"));
    EXPECT_TRUE(log.text().contains(QStringLiteral("No details to update"))) << str(log.text());
    EXPECT_FALSE(log.text().contains(QStringLiteral("Successfully updated collectible")));
    EXPECT_TRUE(window->windowClosed());
}

TEST_F(CBLinkWindowTest, ASearchTickedOnlyBelowAMatchLinksThatVersionAndTheLoopEnds)
{
    makeWindow({QStringLiteral("Blue Hour Sessions"), QStringLiteral("Night Drive")});
    ASSERT_TRUE(autoSelectAndSettle());
    // The second match, 4712, whose own disc ID is 89. The version placed below it has the same
    // album ID but disc 95, so the disc ID tells which of the two was linked.
    CBSearchResult* owner = CBLinkWindowControllerBase::resultsOf(search(0)).at(1);
    CBSearchResult::Results versions = CBSearchResultMusic::searchResultsFromXML(
        "<musicinfo><match><album_id>4712</album_id><disc_id>95</disc_id><title>Blue Hour (Reissue) CD 2</title></match>"
        "</musicinfo>",
        26, window.get());
    ASSERT_EQ(versions.size(), 1u);
    // The match takes ownership of the version. From here on it is reached through
    // owner->children(), as the moved-from list no longer holds it.
    owner->setChildren(std::move(versions));
    // Clears the tick the search had set, so the version below becomes the only ticked entry of
    // the whole search.
    window->deselectAllSearchResults();
    owner->children().first()->setIsChecked(true);
    // A search counts as linkable through a ticked child as well. If only the top row of matches
    // were looked at, this search would be passed over.
    ASSERT_TRUE(CBLinkWindowControllerBase::isSearchLinkable(search(0)));

    window->linkAll(nullptr);
    EXPECT_EQ(album(QStringLiteral("Blue Hour Sessions"))->TAVID(), QStringLiteral("4712"));
    EXPECT_EQ(disc(QStringLiteral("Blue Hour Sessions"))->TAVDiscID(), QStringLiteral("95"));
    // The unsearched one is left and started.
    EXPECT_EQ(window->searches(), QList<CBSearch*>{search(1)});
    // Lets the search that was just started come to its end before TearDown() takes the window and
    // the searches away.
    ASSERT_TRUE(settle());
}

TEST_F(CBLinkWindowTest, TheLinkLoopOffersEachSearchOnceEvenWhenTheLinkStepRefuses)
{
    auto* refusing = makeWindow<CBRefusingLinkWindow>({QStringLiteral("Night Drive"), QStringLiteral("Blue Hour Sessions")});
    refusing->searchAll(nullptr);
    ASSERT_TRUE(settle());
    // Both must be linkable beforehand; otherwise an offer count of 0 would only mean that they
    // were no candidates.
    ASSERT_TRUE(CBLinkWindowControllerBase::isSearchLinkable(search(0)) && CBLinkWindowControllerBase::isSearchLinkable(search(1)));
    CBDebugLogCatcher log;
    // Since the refusing step leaves both searches in the queue and linkable, the loop cannot wait
    // for the queue to run out; it has to remember what it has already offered.
    refusing->linkAll(nullptr);
    EXPECT_EQ(refusing->offered.value(search(0)), 1);
    EXPECT_EQ(refusing->offered.value(search(1)), 1);
    EXPECT_EQ(refusing->searches().size(), 2);
    EXPECT_TRUE(log.text().contains(QStringLiteral("no linkable searches")));
    // Nothing was linked and the queue is still full, so the window stays open.
    EXPECT_FALSE(refusing->windowClosed());
}

TEST_F(CBLinkWindowTest, CancelKeepsTheLinksWrittenAndEmptiesTheQueueAndTheChain)
{
    makeWindow({QStringLiteral("Night Drive"), QStringLiteral("Blue Hour Sessions")}, true);
    window->searchAll(nullptr);
    ASSERT_TRUE(settle());
    // The first is linked and its details are on their way when Cancel comes.
    window->searchTableView->selectRow(0);
    // Choosing the row can start a preview lookup; it is left to finish so that the lookup Cancel
    // interrupts is the one for the update.
    ASSERT_TRUE(settle());
    ASSERT_EQ(window->selectedSearch(), search(0));
    // Links the selected search only. The second search has ticked matches too and stays in the
    // queue, which makes it the counterexample for Cancel below.
    window->linkSelected(nullptr);
    ASSERT_EQ(window->selectedSearchForUpdate(), search(0));
    CBDebugLogCatcher log;
    window->cancel(nullptr);
    EXPECT_TRUE(window->windowClosed());
    EXPECT_TRUE(window->searches().isEmpty());
    EXPECT_TRUE(window->searchesForUpdate().isEmpty());
    EXPECT_TRUE(log.text().contains(QStringLiteral("Stopping!!!")));
    EXPECT_EQ(album(QStringLiteral("Night Drive"))->TAVID(), QStringLiteral("4711"));
    // It was searched and ready to link, but Cancel does not link what is left in the queue.
    EXPECT_EQ(album(QStringLiteral("Blue Hour Sessions"))->TAVID(), QString());
    // What was written is in the store; the details that were on their way change nothing.
    EXPECT_FALSE(document->managedObjectContext()->hasChanges());
    // The lookup may still be running after the close. Waiting for its end gives a late reply the
    // chance to do harm before the last two checks look for any.
    ASSERT_TRUE(processEventsUntil([this] { return !window->theSearch() || !window->theSearch()->isSearching(); }));
    EXPECT_EQ(window->selectedSearchForUpdate(), nullptr);
    EXPECT_FALSE(document->managedObjectContext()->hasChanges());
}

TEST_F(CBLinkWindowTest, TheLinkedAlbumGivesTheWindowNothingAndAnEmptyQueueClosesIt)
{
    // As the document builds the queue: the linked disc makes no search of its own.
    makeWindow({});
    // With nothing in the queue there is no search to select, so the window closes at once and
    // does not wait for the person.
    window->autoSelectSearch();
    EXPECT_TRUE(window->windowClosed());
    EXPECT_EQ(window->selectedSearch(), nullptr);
    EXPECT_EQ(disc(QStringLiteral("Kind of Blue"))->TAVDiscID(), QStringLiteral("2005"));
}

TEST_F(CBLinkWindowTest, BothPreviewsAreDrawnAndTheMatchsDetailsAreFetchedForTheFirstOne)
{
    makeWindow({QStringLiteral("Night Drive")});
    ASSERT_TRUE(autoSelectAndSettle());
    // The local disc, through the preview template.
    EXPECT_TRUE(window->lastSearchPreview().contains(QStringLiteral("Night Drive"))) << str(window->lastSearchPreview());
    // The auto-selected match's details were fetched for the first preview (type 8 after type 7).
    const auto sent = s_emulator->requestsTo(QStringLiteral("details.php"));
    ASSERT_TRUE(sent);
    // One request is enough: the disc's preview is drawn from the collection, and only the match's
    // needs details from the service.
    ASSERT_EQ(sent->size(), 1);
    EXPECT_EQ(sent->first().value(QLatin1String("named")).toObject().value(QLatin1String("tavAlbumID")).toString(),
              QStringLiteral("4711"));
    ASSERT_TRUE(window->lastResultPreview());
    // The match's page is kept as XML data together with its type, while the disc's page is a
    // plain string; hence the different ways of looking into them.
    EXPECT_EQ(window->lastResultPreview()->mimeType, QStringLiteral("text/xml"));
    EXPECT_TRUE(str8(window->lastResultPreview()->data).contains(QStringLiteral("Blue Hour")));
    EXPECT_EQ(window->statusValue(), QStringLiteral("Details retrieved"));
}

TEST_F(CBLinkWindowTest, PreviewLinksOpenOnlyWhatAPreviewMayOpen)
{
    makeWindow({QStringLiteral("Night Drive")});
    const QString picture = path(QStringLiteral("Link.qdbx/Images/front.jpg"));
    const struct
    {
        const char* what;
        bool inDiscPreview;
        QString link;
        QString image;
        QList<QUrl> opened;
    } cases[] = {
        {"the disc's own picture", true, "file:///front.html", QUrl::fromLocalFile(picture).toString(),
         {QUrl::fromLocalFile(picture)}},
        {"a web picture in the disc preview", true, "file:///front.html", "http://example.com/x.jpg", {}},
        {"a web page", false, "https://example.com/album", {}, {QUrl("https://example.com/album")}},
        {"mail", false, "mailto:ann@example.com", {}, {QUrl("mailto:ann@example.com")}},
        {"a local file", false, "file:///etc/passwd", {}, {}},
        {"script", false, "javascript:alert(1)", {}, {}},
        {"the cover search", false, "http://searchcover.html/", {}, {}},
        {"the rating", false, "http://editrating.html/", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The opener appends to a list that belongs to the fixture, so it has to be emptied for
        // each case.
        opened.clear();
        window->decideNavigation(c.inDiscPreview, c.link, c.image);
        EXPECT_EQ(opened, c.opened);
        // The web picture in the disc preview is the case that matters here: the same click in the
        // match preview starts a download, as the next test shows.
        EXPECT_FALSE(window->isDownloadingCover());
    }
}

TEST_F(CBLinkWindowTest, ACoverFromTheMatchPreviewIsKeptOnlyWhenItIsAPicture)
{
    makeWindow({QStringLiteral("Night Drive")});
    ASSERT_TRUE(autoSelectAndSettle());
    CBSearchResult* result = window->selectedSearchResult();
    ASSERT_TRUE(result);
    // Both addresses lead to the emulator; the first is answered with a picture and the second is
    // not.
    const struct
    {
        const char* what;
        QString address;
        bool kept;
    } cases[] = {
        {"a picture", s_emulator->url(QStringLiteral("/images/front.jpg")).toString(), true},
        {"a missing picture", s_emulator->url(QStringLiteral("/images/none.jpg")).toString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Forgets the cover kept by the case before, so a file found afterwards belongs to this
        // case.
        result->setLocalImage(CBSearchResult::kFrontCover, QString());
        // A kept picture is shown in a popup, which needs an answer to close. No answer is
        // prepared for the missing picture, since no popup may open for it.
        if (c.kept)
            CBModalRunner::shared().answerWindow([](QWidget*) { return CBModalResponseCancelled; });
        window->decideNavigation(false, QStringLiteral("file:///front.html"), c.address);
        // The download is marked as running before decideNavigation() returns. Checking this first
        // keeps the wait below from ending before anything has begun.
        EXPECT_TRUE(window->isDownloadingCover());
        EXPECT_EQ(window->statusValue(), QStringLiteral("Downloading image"));
        ASSERT_TRUE(processEventsUntil([this] { return !window->isDownloadingCover(); }));
        const QString file = result->localImage(CBSearchResult::kFrontCover);
        EXPECT_EQ(!file.isEmpty(), c.kept);
        if (c.kept)
            EXPECT_TRUE(QFile::exists(file));
    }
    // The image popup showed the kept picture.
    const QList<CBModalWait> waits = CBModalRunner::shared().waits();
    // Exactly one window over both cases, so the failed download opened none.
    EXPECT_EQ(std::count_if(waits.begin(), waits.end(), [](const CBModalWait& w) { return w.kind == CBModalWaitKind::Window; }), 1);
}

TEST_F(CBLinkWindowTest, TheCriteriaSheetResetsTheSearchOnlyWhenAFieldChanged)
{
    makeWindow({QStringLiteral("Blue Hour Sessions")});
    ASSERT_TRUE(autoSelectAndSettle());
    ASSERT_TRUE(search(0)->isSearched());
    // The title can be read only through the music type, while the status and query type come from
    // the general search.
    auto* music = dynamic_cast<CBSearchMusic*>(search(0));
    // The chosen match's details search lives in that match, which a reset frees: the window
    // must not hold on to it (it lets go of it when it closes).
    ASSERT_NE(window->theSearch(), nullptr);
    const struct
    {
        const char* what;
        QString title;
        bool reset;
    } cases[] = {
        {"unchanged", QStringLiteral("Blue Hour Sessions"), false},
        {"a new title", QStringLiteral("Blue Hour"), true},
    };
    // The order of the cases matters: the reset in the second leaves the search unsearched, so the
    // unchanged case has to come first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fills the fields from the search each time; only the title is then overwritten, so any
        // change that is found comes from the title.
        window->fillSearchCriteriaPanelFrom(search(0));
        EXPECT_EQ(window->artistTextField->text(), QStringLiteral("Ann Berg"));
        EXPECT_EQ(window->barcodeTextField->text(), QStringLiteral("5012345678900"));
        window->titleTextField->setText(c.title);
        // The return value tells whether the search was reset. It is compared with the effects
        // that follow from a reset: not searched any more, and no current lookup in the window.
        EXPECT_EQ(window->updateSearchCriteriaFor(search(0)), c.reset);
        EXPECT_EQ(music->title(), c.title);
        EXPECT_EQ(search(0)->isSearched(), !c.reset);
        EXPECT_EQ(window->theSearch() == nullptr, c.reset);
        if (c.reset)
            EXPECT_EQ(search(0)->queryType(), int(CBSearchQueryTypeSearch));
    }
}

TEST_F(CBLinkWindowTest, TheWindowRunsModallyFromTheDocumentsLinkCommand)
{
    CBLinkWindowControllerBase* seen = nullptr;
    QStringList queued;
    // Runs while the modal window is open, in place of the person. It may capture the locals by
    // reference because performSelector() returns only after the window has closed.
    CBModalRunner::shared().answerWindow([&](QWidget* shown) {
        seen = dynamic_cast<CBLinkWindowControllerBase*>(document->linkController());
        // Closes the window even when the controller is missing; the ASSERT after the command then
        // reports it, and the test does not hang.
        if (!seen)
            return CBModalResponseClosed;
        EXPECT_EQ(shown->objectName(), QStringLiteral("linkWindow"));
        EXPECT_EQ(shown->windowTitle(), QStringLiteral("Link Albums"));
        for (CBSearch* each : seen->searches())
            queued.append(dynamic_cast<CBSearchMusic*>(each)->title());
        // Waits for the first search, so Cancel is pressed on a window at rest.
        processEventsUntil([&] { return !seen->isBusy() && seen->searches().first()->isSearched(); });
        // Cancel, as the person would.
        seen->cancelButton->click();
        return CBModalResponseClosed;
    });
    document->performSelector(QStringLiteral("linkAllRootItems:"), {QVariant()});
    // From here on only the pointer's value is tested. The document has let go of the controller,
    // so it must not be followed.
    ASSERT_TRUE(seen);
    // Sorted because the test is about which albums are queued, not in what order. "Kind of Blue"
    // is missing from the expected list as it is already linked.
    queued.sort();
    EXPECT_EQ(queued, (QStringList{"Blue Hour", "Blue Hour Sessions", "Night Drive", "Untitled Demo"}));
    EXPECT_EQ(document->linkController(), nullptr);
}

TEST_F(CBLinkWindowTest, AChosenTemplateRedrawsThePreviewsItNamesAndIsRemembered)
{
    makeWindow({QStringLiteral("Night Drive")});
    ASSERT_TRUE(autoSelectAndSettle());
    CBTemplateManager* catalogue = CBTemplateManager::sharedManager();
    CBTemplateSubItem* night = catalogue->template_(QStringLiteral("Lodestone"), QStringLiteral("Night"));
    ASSERT_TRUE(night && night->parent());
    const auto discPage = [this] { return window->lastSearchPreview(); };
    const auto matchPage = [this] { return window->lastResultPreview() ? str8(window->lastResultPreview()->data) : QString(); };
    // Each case names a choice and the previews it should redraw. The setting that is remembered
    // is the same for all three, which is why those checks do not depend on the case.
    const struct
    {
        const char* what;
        void (CBLinkWindowControllerBase::*choose)(CBTemplateSubItem*);
        bool disc;
        bool match;
    } cases[] = {
        {"the disc preview's own choice", &CBLinkWindowControllerBase::didSelectSearchTemplate, true, false},
        {"the match preview's own choice", &CBLinkWindowControllerBase::didSelectResultTemplate, false, true},
        {"both", &CBLinkWindowControllerBase::didSelectTemplate, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CBTemplateSubItem* light = catalogue->template_(QStringLiteral("Zircon Compact"), QStringLiteral("Light"));
        // Puts the light variant back and redraws both previews, so the night style sheet found
        // afterwards can only come from the choice made in this case.
        catalogue->setPreviewTemplate(light);
        window->showSearchPreviewForItem(search(0));
        window->showSelectedResultPreview(false);
        // Checked before the choice: a page that already named the night style sheet would make
        // the checks below pass without any redraw.
        ASSERT_FALSE(discPage().contains(night->cssFile()));
        ASSERT_FALSE(matchPage().contains(night->cssFile()));
        (window.get()->*c.choose)(night);
        // Even a choice for one preview alone becomes the catalogue's preview template and is
        // written to the preferences, the template and its variant under separate keys.
        EXPECT_EQ(catalogue->previewTemplate(), night);
        EXPECT_EQ(CBUserDefaults::standardUserDefaults().stringForKey(kPreferencesDefaultPreviewTemplate),
                  night->parent()->defaultDescription());
        EXPECT_EQ(CBUserDefaults::standardUserDefaults().stringForKey(kPreferencesDefaultPreviewTemplateVariant),
                  night->defaultDescription());
        // The preview that was not named keeps its old page, though the catalogue's template has
        // changed, until something draws it again.
        EXPECT_EQ(discPage().contains(night->cssFile()), c.disc);
        EXPECT_EQ(matchPage().contains(night->cssFile()), c.match);
    }
    // The previews' menu offers the catalogue's "view" templates, the chosen one marked.
    std::unique_ptr<QMenu> menu(window->templateMenu(nullptr));
    QStringList offered;
    for (QAction* item : menu->actions())
        offered.append(item->text());
    EXPECT_TRUE(offered.contains(QStringLiteral("Lodestone"))) << str(offered.join(QStringLiteral(", ")));
}

TEST_F(CBLinkWindowTest, SearchAllTwiceLetsTheRunningLookupFinishAndStartsNoOther)
{
    makeWindow({QStringLiteral("Night Drive"), QStringLiteral("Blue Hour Sessions"), QStringLiteral("Untitled Demo")});
    // While the queue is running the same button serves as "Stop", and Link All is disabled.
    window->searchAllButton->click();
    EXPECT_EQ(window->searchAllButton->text(), QStringLiteral("Stop"));
    EXPECT_FALSE(window->linkAllButton->isEnabled());
    // This second click therefore asks for a stop. It comes before any events are processed, so
    // the first lookup is still on its way.
    window->searchAllButton->click();
    ASSERT_TRUE(settle());
    EXPECT_EQ(window->searchAllButton->text(), QStringLiteral("Search All"));
    const auto sent = s_emulator->requestsTo(QStringLiteral("search.php"));
    ASSERT_TRUE(sent);
    // A single request shows both halves of the rule: the first lookup was not repeated, and the
    // second was not begun.
    EXPECT_EQ(sent->size(), 1);
    EXPECT_EQ(queueColumn(QStringLiteral("Matches")),
              (QStringList{"1 match found and auto-selected", "Not searched yet", "Not searched yet"}));
}

TEST_F(CBLinkWindowTest, SearchSearchesTheChosenRowsAndKeepsThemChosen)
{
    makeWindow({QStringLiteral("Night Drive"), QStringLiteral("Blue Hour Sessions"), QStringLiteral("Untitled Demo")});
    QItemSelectionModel* chosen = window->searchTableView->selectionModel();
    QAbstractItemModel* queue = window->searchTableView->model();
    // Leaves a gap at row 1, so that a search over a range of rows or over the whole queue would
    // show. Select adds to the selection, which keeps row 0 chosen when row 2 follows.
    for (int row : {0, 2})
        chosen->select(queue->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window->searchButton->click();
    ASSERT_TRUE(settle());
    EXPECT_EQ(queueColumn(QStringLiteral("Matches")),
              (QStringList{"1 match found and auto-selected", "Not searched yet", "0 matches"}));
    // Sorted before the comparison, because selectedRows() promises no order.
    QList<int> rows;
    for (const QModelIndex& index : chosen->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (QList<int>{0, 2}));
}

TEST_F(CBLinkWindowTest, SkipMovesOnToTheNextSearchAndTheLastSkipCloses)
{
    makeWindow({QStringLiteral("Night Drive"), QStringLiteral("Untitled Demo")});
    ASSERT_TRUE(autoSelectAndSettle());
    // Drops the first search although it has a ticked match, then selects the next and starts it.
    window->skipButton->click();
    EXPECT_EQ(window->searches(), QList<CBSearch*>{search(1)});
    EXPECT_EQ(window->selectedSearch(), search(1));
    EXPECT_TRUE(search(1)->isSearching());
    ASSERT_TRUE(settle());
    // A search that finds nothing does not end the window by itself; the person still has to skip
    // it.
    EXPECT_FALSE(window->windowClosed());
    window->skipButton->click();
    EXPECT_TRUE(window->windowClosed());
    // Skipped is not linked.
    EXPECT_EQ(album(QStringLiteral("Night Drive"))->TAVID(), QString());
}

TEST_F(CBLinkWindowTest, ADoubleClickOnAMatchTicksItAndShowsItsFetchedDetails)
{
    makeWindow({QStringLiteral("Blue Hour Sessions")});
    ASSERT_TRUE(autoSelectAndSettle());
    // The view has to be laid out and visible before visualRect() can give a place for the third
    // row that the mouse could hit.
    window->window()->resize(1100, 720);
    window->window()->show();
    CBOutlineView* results = window->resultTableView;
    const QModelIndex third = results->model()->index(2, 1);
    // As the mouse gives a double click: press, release, double click, release.
    const QPoint at = results->visualRect(third).center();
    // The events are built by hand to control the exact sequence. The buttons argument gives what
    // is held down after the event: the left button for a press, none for a release, while the
    // button that caused the event is the left one in each case.
    const auto send = [results, at](QEvent::Type type, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), QPointF(results->viewport()->mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(results->viewport(), &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    // The release that ends the double click is no click beside the rows.
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    CBSearchResult* chosen = window->searchResults().at(2);
    EXPECT_TRUE(chosen->isChecked());
    EXPECT_EQ(window->selectedSearchResult(), chosen);
    ASSERT_TRUE(settle());
    EXPECT_EQ(window->statusValue(), QStringLiteral("Details retrieved"));
    // The details are stored in the match, not only drawn in the preview.
    EXPECT_FALSE(chosen->detailXML().isEmpty());
    ASSERT_TRUE(window->lastResultPreview());
    EXPECT_EQ(window->lastResultPreview()->mimeType, QStringLiteral("text/xml"));
    window->window()->hide();
}

// A search that fails (no connection, a broken reply) says so once, in one alert at most, in its
// message row and on the status line. The message row is no match: nothing is ticked, its
// details are never asked for, Link and Link All stay disabled, and neither a mouse click nor
// the commands link anything or touch the album.
TEST_F(CBLinkWindowTest, AFailedSearchsMessageRowIsNoMatchAndTheAlertComesOnce)
{
    enum class Fail { Refused, Closed, NotBase64 };
    // Where the connection fails, an alert is shown and the text suggests the connection. Where a
    // reply arrives but cannot be decoded, there is no alert, only the message.
    const struct
    {
        const char* name;
        Fail fail;
        int alerts;
        const char* message;
    } cases[] = {
        {"the host refuses the connection", Fail::Refused, 1, "Search failed (No internet connection?)"},
        {"the connection closes mid-reply", Fail::Closed, 1, "Search failed (No internet connection?)"},
        {"the reply is not Base64", Fail::NotBase64, 0, "Search failed (Server error)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s_emulator->reset());
        // A fresh log of waits; "OK" for each alert the case expects. An alert beyond those is
        // logged as a wait without an answer.
        CBModalRunner& runner = CBModalRunner::shared();
        runner.setScripted(false);
        runner.setScripted(true);
        // As many answers as the case expects alerts, so the case without an alert prepares none.
        for (int i = 0; i < c.alerts; ++i)
            runner.answerAlert(CBAlertSecondButtonReturn);
        if (c.fail == Fail::Refused) {
            // Port 0 lets the system choose a free port. The server closes at the end of this
            // block, after its number has been written to the preferences, so the later connection
            // meets a port where nobody listens.
            QTcpServer gone;
            ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
            CBUserDefaults::standardUserDefaults().setObject(QStringLiteral("127.0.0.1:%1").arg(gone.serverPort()),
                                                             kPreferencesServiceHostOverride);
        } else {
            ASSERT_TRUE(s_emulator->armFault(QStringLiteral("search.php"), c.fail == Fail::Closed ? QLatin1String("close")
                                                                                                  : QLatin1String("notbase64")));
            // Details requests are made to fail too, so a mistaken one for the message row would
            // not be answered with good data.
            ASSERT_TRUE(s_emulator->armFault(QStringLiteral("details.php"), QLatin1String("close")));
        }
        CBAlbum* nightDrive = album(QStringLiteral("Night Drive"));
        // The edit date, the dirty mark and the disc ID are noted before the window exists, so
        // that any touch during the whole case shows in the comparison at the end.
        const QDateTime edited = nightDrive->LastEditDate();
        const bool dirty = nightDrive->getDirty();
        const QString discID = disc(QStringLiteral("Night Drive"))->TAVDiscID();
        makeWindow({QStringLiteral("Night Drive")});
        QDialog* shown = window->window();
        shown->show();
        // The clicks further down need a window on screen with its rows laid out.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
        ASSERT_TRUE(autoSelectAndSettle());
        // A failed search still counts as searched, so "searched" must not be read as "has
        // matches".
        ASSERT_TRUE(search(0)->isSearched());

        int alerts = 0;
        // Counts by kind and title, so another dialog would not pass for the expected alert; the
        // total number of waits is compared at the end.
        for (const CBModalWait& wait : runner.waits())
            if (wait.kind == CBModalWaitKind::Alert && wait.title == u"Internet Connection Error")
                ++alerts;
        EXPECT_EQ(alerts, c.alerts);

        // The message row, without a tick; the queue counts no match.
        QAbstractItemModel* results = window->resultTableView->model();
        ASSERT_EQ(results->rowCount(), 1);
        EXPECT_EQ(results->index(0, 1).data().toString(), QLatin1String(c.message));
        EXPECT_EQ(results->index(0, 0).data(Qt::CheckStateRole), QVariant());
        // Read whole across the row, not cut off at the title column.
        EXPECT_TRUE(window->resultTableView->isFirstColumnSpanned(0, QModelIndex()));
        EXPECT_EQ(results->index(0, 0).data().toString(), QLatin1String(c.message));
        EXPECT_EQ(queueColumn(QStringLiteral("Matches")), QStringList{QStringLiteral("0 matches")});
        EXPECT_EQ(window->statusLine->text(), QStringLiteral("Search failed"));
        EXPECT_EQ(window->selectedSearchResult(), nullptr);
        // Here the message row is an entry of searchResults(), unlike the row shown when nothing
        // is found. The length of the list therefore does not tell how many matches there are: it
        // is 1, while the queue says 0.
        ASSERT_EQ(window->searchResults().size(), 1);
        CBSearchResult* messageRow = window->searchResults().first();
        EXPECT_FALSE(messageRow->isChecked());

        // Asked after the search and again after the clicks; the text names the stage in the
        // output if a check fails.
        const auto nothingLinkable = [&](const char* after) {
            SCOPED_TRACE(after);
            EXPECT_FALSE(window->linkButton->isEnabled());
            EXPECT_FALSE(window->linkAllButton->isEnabled());
            EXPECT_FALSE(CBLinkWindowControllerBase::isSearchLinkable(search(0)));
        };
        nothingLinkable("the search's end");
        // A click and a double click on the message row choose nothing and fetch nothing.
        const QPoint row = window->resultTableView->visualRect(results->index(0, 1)).center();
        // Aims at the title column of the message row, where a real match would be ticked by the
        // double click.
        QTest::mouseClick(window->resultTableView->viewport(), Qt::LeftButton, Qt::NoModifier, row);
        QTest::mouseDClick(window->resultTableView->viewport(), Qt::LeftButton, Qt::NoModifier, row);
        ASSERT_TRUE(settle());
        EXPECT_FALSE(messageRow->isChecked());
        EXPECT_EQ(window->selectedSearchResult(), nullptr);
        nothingLinkable("clicks on the message row");

        // Link and Link All as the mouse presses them, then as a menu or shortcut sends them.
        QTest::mouseClick(window->linkButton, Qt::LeftButton);
        QTest::mouseClick(window->linkAllButton, Qt::LeftButton);
        // A disabled button swallows the clicks, so those test only its state. Calling the
        // commands directly goes past the buttons and tests that the commands themselves refuse.
        window->linkSelected(nullptr);
        window->linkAll(nullptr);
        ASSERT_TRUE(settle());
        EXPECT_FALSE(window->windowClosed());
        // The failed search is neither linked nor dropped; it stays in the queue.
        EXPECT_EQ(window->searches(), QList<CBSearch*>{search(0)});
        EXPECT_EQ(nightDrive->TAVID(), QString());
        EXPECT_EQ(disc(QStringLiteral("Night Drive"))->TAVDiscID(), discID);
        EXPECT_EQ(nightDrive->LastEditDate(), edited);
        EXPECT_EQ(nightDrive->getDirty(), dirty);
        EXPECT_FALSE(document->managedObjectContext()->hasChanges());

        // The message row's details were never asked for, and no further alert came.
        EXPECT_EQ(detailRequests(), QStringList());
        // Covers windows as well as alerts. In the refused case this count matters most, since
        // requests then go to another port and cannot appear in the emulator's log.
        EXPECT_EQ(runner.waits().size(), c.alerts);
        EXPECT_EQ(runner.scriptProblems(), QString()) << str(runner.scriptProblems());

        shown->hide();
        window.reset();
        searches.clear();
        // Makes the emulator the service host again; after the refused case the preference still
        // names the closed port, and the next case would not reach its armed fault.
        s_emulator->useAsServiceHost();
    }
}
