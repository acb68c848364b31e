// The search tab: searches against the service emulator end as result rows, a status and a
// failure row; the ticked results go to the adding queue; the in-collection filter, sorting, the
// message row; the preview page as built (escaped description, front cover inserted), cover
// downloads from the preview with safe names, and which links reach the desktop.

#include "CBCoverSearchScript.h"
#include "CBDebugLogCatcher.h"
#include "CBLookupFixture.h"
#include "CBServiceEmulator.h"

#include "lookup/CBOutlineView.h"
#include "lookup/CBResultPreview.h"
#include "lookup/CBSearchMusic.h"
#include "lookup/CBSearchResultMusic.h"
#include "lookup/CBSearchResultsModel.h"
#include "lookup/CBSearchTab.h"
#include "mainwindow/CBTemplateManager.h"
#include "platform/CBNotificationCenter.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QTemporaryDir>
#include <QWidget>

namespace {

// Turns a QString into a std::string, which the test framework prints as readable text when a
// comparison fails.
std::string s(const QString& text) { return text.toStdString(); }

// The add window as the tab meets it: searches report through it to the tab, and it records what
// the tab hands it.
class TabWindowStub : public CBObject, public CBSearchDelegate
{
    CB_OBJECT(TabWindowStub)

public:
    void searchDidStartSearching(const QVariantMap& info) override
    {
        // The pointer is null until the fixture's SetUp sets it, so a stub without a tab only
        // counts.
        if (tab)
            tab->searchDidStart(info);
    }
    void searchDidFinish(const QVariantMap& info) override
    {
        // The counter goes up and the tab gets the result within one call. A test that waits for
        // finishes to grow and then looks at the tab therefore sees the outcome already handled.
        ++finishes;
        if (tab)
            tab->searchDidFinish(info);
    }

    // Not owned. The fixture points it at its own tab, which closes the circle: the tab calls the
    // window through its add controller, and a search reports back to the tab through the window.
    CBSearchTab* tab = nullptr;
    int finishes = 0;
    // Plain pointers in the order they were queued. The test that reads them has to keep the
    // results alive itself.
    QList<CBObject*> queued;
    // Counts the calls, so a test can compare before and after and notice a second start as well
    // as a missing one.
    int startAdding = 0;
    QStringList statusValues;
    QList<bool> spinning;
};

// A music result whose details carry preview art at "musicinfo/musiclist/music/art".
class PreviewArtResult : public CBSearchResultMusic
{
public:
    // The path starts at musicinfo even when the reply wraps that element in another one, as the
    // query reply case of the preview test does.
    QString previewArtXPath() const override { return QStringLiteral("musicinfo/musiclist/music/art"); }
};

} // namespace

// The tab reaches the window by operation name, not through a C++ interface. The strings, with
// their colons, must therefore match what the tab asks for, or the lists and counters of the stub
// stay empty.
CB_REGISTER_CLASS(TabWindowStub, CBObject)
{
    cls.addOperation(QStringLiteral("addToQueue:"), [](CBObject* o, const QVariantList& a) {
        // Reading the argument with value(0) gives an invalid variant for an empty argument list,
        // where at(0) would be out of range.
        static_cast<TabWindowStub*>(o)->queued.append(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("startAdding"), [](CBObject* o, const QVariantList&) {
        ++static_cast<TabWindowStub*>(o)->startAdding;
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setStatusValue:"), [](CBObject* o, const QVariantList& a) {
        static_cast<TabWindowStub*>(o)->statusValues.append(a.value(0).toString());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setIsSpinning:"), [](CBObject* o, const QVariantList& a) {
        static_cast<TabWindowStub*>(o)->spinning.append(a.value(0).toBool());
        return QVariant();
    });
}

namespace {

using Results = CBSearch::Results;

// A result made by hand: its title, whether it is ticked and whether it is in the collection.
std::shared_ptr<CBSearchResult> makeResult(const QString& title, bool checked = false, bool inCollection = false)
{
    auto result = std::make_shared<CBSearchResultMusic>();
    // The title goes into the details map, because title() is what the tests read back and what
    // they expect the sort by the title column to use.
    result->details().insert(QStringLiteral("title"), title);
    result->setIsChecked(checked);
    result->existsInDatabase = inCollection;
    result->isLoaded = true;
    return result;
}

// An album with versions (children) made by hand; a version title starting with "click" is a
// click row.
std::shared_ptr<CBSearchResult> makeAlbum(const QString& title, QList<std::tuple<QString, bool, bool>> versions,
                                          bool checked = false)
{
    // Builds the album in three steps whose order matters: its own title and tick first, then the
    // versions, then the ticks of the versions. The album owns its versions, so pointers taken
    // from children() are good only while the album lives and keeps them.
    auto album = std::make_shared<CBSearchResultMusic>();
    album->details().insert(QStringLiteral("title"), title);
    album->setIsChecked(checked);
    album->isLoaded = true;
    CBSearchResult::Results children;
    for (const auto& [name, ticked, inCollection] : versions) {
        auto child = std::make_unique<CBSearchResultMusic>();
        child->details().insert(QStringLiteral("title"), name);
        // Both "click" and "click here" match this prefix. The mark in the details, not the title,
        // is meant to set such a row apart from a version.
        if (name.startsWith(QLatin1String("click")))
            child->details().insert(QStringLiteral("clickRow"), true);
        child->existsInDatabase = inCollection;
        children.push_back(std::move(child));
    }
    album->setChildren(std::move(children));
    // Ticks after the children are in: a new child takes its parent's tick.
    for (int at = 0; at < versions.size(); ++at)
        album->children().at(at)->setIsChecked(std::get<1>(versions.at(at)));
    // Flag and count are set by hand from the list passed in, so a click row is included in
    // childrenCount. The badge test shows that badgeValue() leaves it out.
    album->hasChildren = !versions.isEmpty();
    album->childrenCount = int(versions.size());
    return album;
}

// Reduces results to their titles in list order, so one comparison checks the number, the identity
// and the order of the rows. The pointers must not be null.
QStringList titles(const QList<CBSearchResult*>& results)
{
    QStringList list;
    for (CBSearchResult* result : results)
        list.append(result->title());
    return list;
}

// The same for the tab's own list type, which holds general objects. Every entry has to be a
// CBSearchResult, as the result of the cast is used directly.
QStringList titles(const Results& results)
{
    QStringList list;
    for (const auto& object : results)
        list.append(dynamic_cast<CBSearchResult*>(object.get())->title());
    return list;
}

class CBSearchTabTest : public CBEmulatorSuite<CBLookupFixture>
{
protected:
    // The order matters: the base fixture comes first, then the emulator, so that searches have
    // somewhere to go. Window and tab are linked in both directions before awakeFromNib(), so the
    // tab already has its add controller when it wakes.
    void SetUp() override
    {
        CBLookupFixture::SetUp();
        delegate.registerMetadata();
        useEmulator();
        window.tab = &tab;
        tab.setAddController(&window);
        tab.awakeFromNib();
    }

    // Runs a search of type 26 through the tab and the window and waits for the tab to have it.
    std::shared_ptr<CBSearchMusic> runSearch(const std::function<void(CBSearchMusic&)>& fill)
    {
        auto search = std::make_shared<CBSearchMusic>();
        search->setQueryType(26);
        fill(*search);
        search->setDelegate(&window);
        tab.holdSearch(search);
        tab.setIsSearching(true);
        // Compared with the count from before the start, because one test may run several searches
        // and finishes is not set back between them.
        const int before = window.finishes;
        search->startSearching();
        // An EXPECT and not an ASSERT, since the fatal form returns without a value and so cannot
        // stand in a function that returns one. After a time-out the caller goes on and its own
        // checks fail too.
        EXPECT_TRUE(processEventsUntil([&] { return window.finishes > before; }));
        // The tab's theSearch() is null once a search has finished, so the caller needs this
        // pointer to read the status afterwards.
        return search;
    }

    CBSearchResult* row(int index) const
    {
        // An index outside the list gives an empty shared pointer, and casting its null gives null
        // again. So row() answers null for a missing row instead of failing.
        return dynamic_cast<CBSearchResult*>(tab.searchResults().value(index).get());
    }

    // Declared before the tab on purpose: members are destroyed in reverse order, so the tab goes
    // first and the window it was given as add controller is still there at that moment.
    TabWindowStub window;
    CBSearchTab tab;
};

// ---- Searches ----

TEST_F(CBSearchTabTest, ASearchShowsItsResultsAndTheStatusCountsThem)
{
    struct Case
    {
        const char* name;
        std::function<void(CBSearchMusic&)> fill;
        QStringList rows;
        QString status;
    };
    // The last case has one row but the status "No Results": the row that says so is part of the
    // list and is not counted as a result.
    const QList<Case> cases = {
        {"three albums for the barcode", [](CBSearchMusic& m) { m.setBarcode(QStringLiteral("5012345678900")); },
         {"Blue Hour", "Blue Hour (Reissue)", "Blue Hour & Other Songs"}, "3 Results"},
        {"one album in the details form", [](CBSearchMusic& m) { m.setTitle(QStringLiteral("Blue Hour")); },
         {"Blue Hour"}, "1 Result"},
        {"no match: one row without a check box", [](CBSearchMusic& m) { m.setTitle(QStringLiteral("Nothing Like It")); },
         {"No match found"}, "No Results"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto search = runSearch(c.fill);
        EXPECT_EQ(titles(tab.searchResults()), c.rows);
        EXPECT_EQ(titles(tab.unfilteredResults()), c.rows);
        EXPECT_EQ(s(search->searchStatus()), s(c.status));
        // The finish has to undo what runSearch() set: the searching flag is off again and the tab
        // has let go of the search.
        EXPECT_FALSE(tab.isSearching());
        EXPECT_EQ(tab.theSearch(), nullptr);
        ASSERT_FALSE(tab.searchResults().isEmpty());
        // The owner is checked only for real results. The "No match found" row has its check box
        // hidden and is passed over here.
        if (!row(0)->shouldHideCheckBox)
            EXPECT_EQ(row(0)->owner(), &tab);
    }
    // With no results a message handed in takes the place of "No Results".
    EXPECT_EQ(s(CBSearchTab::statusText(0, QStringLiteral("Too many matches"))), "Too many matches");
}

// Each case runs a good search and then a failing one on the same tab. The failure row must
// replace the three good rows, not join them.
TEST_F(CBSearchTabTest, AFailedSearchLeavesOneFailureRowWithItsReasonAndAReloadIcon)
{
    struct Case
    {
        const char* fault;
        // Passed on to the emulator with the fault; only the stall uses it, with 3.
        int bytes;
        // The stall case shortens the limit to 1.5 seconds so that it ends quickly. The others get
        // 20 seconds, so that a slow machine does not turn their fault into a time-out.
        int timeOutMs;
        int code;
        const char* text;
    };
    // "notxml" is a reply that decodes but is no XML: it used to leave the last rows standing and
    // "Processing..." as the status.
    const Case cases[] = {
        {"http500", 0, 20000, 5, "Search failed (Server error)"},
        {"notxml", 0, 20000, 5, "Search failed (Server error)"},
        {"stall", 3, 1500, 2, "Request timed out"},
        {"empty", 0, 20000, 1, "Search failed (No internet connection?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // Clears the emulator, so that the fault armed in the previous round does not hit the good
        // search that follows.
        ASSERT_TRUE(s_emulator->reset());
        // The limit belongs to the class and not to one search, so the short one from the stall
        // case would otherwise still apply here.
        CBSearch::setTimeOutMillisecondsForTesting(0);
        runSearch([](CBSearchMusic& m) { m.setBarcode(QStringLiteral("5012345678900")); });
        // Makes sure there are old rows to get rid of. Without them the check for a single row
        // below would prove less.
        ASSERT_EQ(tab.searchResults().size(), 3);

        ASSERT_TRUE(s_emulator->armFault(QStringLiteral("search.php"), QLatin1String(c.fault), c.bytes));
        CBSearch::setTimeOutMillisecondsForTesting(c.timeOutMs);
        auto search = runSearch([](CBSearchMusic& m) { m.setBarcode(QStringLiteral("5012345678900")); });

        ASSERT_EQ(tab.searchResults().size(), 1);
        CBSearchResult* failure = row(0);
        EXPECT_EQ(failure->returnCode(), c.code);
        // The reason stands in the seriesIssue column's detail, and the search's status carries
        // the same words.
        EXPECT_EQ(s(failure->resultDetails().value(QStringLiteral("seriesIssue")).toString()), c.text);
        EXPECT_EQ(s(search->searchStatus()), c.text);
        EXPECT_TRUE(failure->shouldHideCheckBox);
        // Counted as loaded and retrieved, the row gives the tab no ground to fetch details for it
        // or to show it as still loading.
        EXPECT_TRUE(failure->isLoaded && failure->retrieved);
        EXPECT_FALSE(failure->isLoadingCell);
        EXPECT_EQ(failure->owner(), &tab);
        const CBResultCellStyle check = tab.willDisplayCell(QStringLiteral("isChecked"), failure, false, false);
        EXPECT_FALSE(check.checkBoxShown);
        // The reload icon belongs to the title column alone; the same row in the artist column is
        // drawn as usual.
        EXPECT_TRUE(tab.usesReloadCell(QStringLiteral("title"), failure));
        EXPECT_FALSE(tab.usesReloadCell(QStringLiteral("artist"), failure));
    }
    // Set back at the end because the limit is shared by all searches in the process, including
    // those of later tests.
    CBSearch::setTimeOutMillisecondsForTesting(0);

    QStringList texts;
    // 42 stands for any code without a text of its own: it gets the same words as code 1. The
    // codes 1, 2, 3 and 5 are the ones with a fixed meaning here.
    for (int code : {1, 2, 3, 5, 42})
        texts.append(CBSearchTab::failureText(code));
    EXPECT_EQ(texts, QStringList({"Search failed (No internet connection?)", "Request timed out", "Search cancelled",
                                  "Search failed (Server error)", "Search failed (No internet connection?)"}));
}

TEST_F(CBSearchTabTest, ADoubleClickOnTheFailureRowRunsTheSearchOnceAgain)
{
    std::unique_ptr<QWidget> page(tab.makeResultsPane(nullptr, false));
    // The click below is aimed at a cell's rectangle, so the pane needs a size and has to be shown
    // before that rectangle means anything.
    page->resize(900, 300);
    page->show();
    // The last argument limits the fault to one request. The first search fails and the retry gets
    // the normal reply with three rows.
    ASSERT_TRUE(s_emulator->armFault(QStringLiteral("search.php"), QStringLiteral("http500"), 0, 1));
    runSearch([](CBSearchMusic& m) { m.setBarcode(QStringLiteral("5012345678900")); });
    ASSERT_EQ(tab.searchResults().size(), 1);
    ASSERT_NE(row(0)->returnCode(), 0);

    CBOutlineView* outline = tab.resultOutlineView();
    const QPoint at = outline->visualRect(tab.resultsModel()->index(0, 2)).center();
    // Built by hand and sent to the viewport, as that is the widget in which an item view receives
    // its mouse events. The position is in viewport coordinates, which visualRect() also uses.
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(at), outline->viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // Taken before the click, so that the wait below is for the finish of the retry and not for
    // that of the failed search.
    const int before = window.finishes;
    QApplication::sendEvent(outline->viewport(), &twice);
    // The state must change within the click itself, because that is what makes the outline turn
    // down the second double click sent right after it.
    EXPECT_TRUE(outline->isSearching());
    // A second double click while the retry runs starts nothing more.
    QApplication::sendEvent(outline->viewport(), &twice);
    ASSERT_TRUE(processEventsUntil([&] { return window.finishes > before; }));

    EXPECT_EQ(titles(tab.searchResults()).size(), 3);
    EXPECT_FALSE(outline->isSearching());
    const auto sent = s_emulator->requestsTo(QStringLiteral("search.php"));
    ASSERT_TRUE(sent);
    // Counting requests at the emulator shows what the rows cannot: a second retry would have
    // ended with the same three rows.
    EXPECT_EQ(sent->size(), 2) << "the failed search and one retry";
    EXPECT_EQ(outline->clickedRow(), -1) << "a click counts only during its own action";
}

TEST_F(CBSearchTabTest, ClosingTheWindowEmptiesTheTab)
{
    runSearch([](CBSearchMusic& m) { m.setBarcode(QStringLiteral("5012345678900")); });
    // A finished search is no longer the tab's, so one is put back here to give the closing
    // something to clear. It is the search that the first row itself refers to.
    tab.setTheSearch(dynamic_cast<CBSearch*>(row(0)->theSearch()));
    int changes = 0;
    // Registered after the search, so that only the closing is counted and not the changes the
    // search itself brought about.
    const int token = CBNotificationCenter::defaultCenter().addObserver(QStringLiteral("resultsSelectionChanged"), &tab,
                                                                        [&](const CBNotification&) { ++changes; });
    tab.addWindowWillClose();
    // Removed before the test ends, because the observer writes to a local variable by reference.
    CBNotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_TRUE(tab.searchResults().isEmpty());
    EXPECT_TRUE(tab.unfilteredResults().isEmpty());
    EXPECT_EQ(tab.theSearch(), nullptr);
    EXPECT_EQ(changes, 1);
    // Asking changes the answer: the first call says true and uses it up, the second says false.
    EXPECT_TRUE(tab.openedTabFirstTime());
    EXPECT_FALSE(tab.openedTabFirstTime());
}

TEST_F(CBSearchTabTest, AFinishOfASearchThatIsNoLongerTheTabsIsIgnored)
{
    runSearch([](CBSearchMusic& m) { m.setBarcode(QStringLiteral("5012345678900")); });
    auto other = std::make_shared<CBSearchMusic>();
    // Made to look like a server error of a search the tab does not hold. Were it accepted, the
    // three rows would give way to one failure row, so three rows left means it was ignored.
    tab.searchDidFinish({{QStringLiteral("object"), CBVariant(other.get())}, {QStringLiteral("returnCode"), 5}});
    EXPECT_EQ(titles(tab.searchResults()).size(), 3);
}

TEST_F(CBSearchTabTest, TheMessageRowSaysWhetherTheSelectedSearchFoundAnything)
{
    const QString description = QStringLiteral("description");
    // An outline without results still has one row, and its item is null. That is why every null
    // item in this test stands for the message row and not for an error.
    EXPECT_EQ(tab.numberOfChildrenOfItem(nullptr), 1);
    EXPECT_EQ(tab.childOfItem(0, nullptr), nullptr);
    EXPECT_EQ(s(tab.objectValue(description, nullptr).toString()), "") << "before any search";

    CBSearchMusic search;
    search.setTitle(QStringLiteral("Nothing Like It"));
    search.setQueryType(26);
    CBSearchRecorder recorder;
    // Run directly with a recorder and not through the tab, so the tab knows nothing of it until
    // setTheSearch() hands it over.
    ASSERT_EQ(run(search, recorder), 0);
    tab.setTheSearch(&search);
    EXPECT_EQ(s(tab.objectValue(description, nullptr).toString()),
              "No results found. Change the search criteria and try again.");
    // Without results there is nothing to tick, so the message row has no check box value at all.
    EXPECT_FALSE(tab.objectValue(QStringLiteral("isChecked"), nullptr).isValid());

    auto held = std::make_shared<CBSearchResultMusic>();
    search.setSearchResults({held});
    EXPECT_EQ(s(tab.objectValue(description, nullptr).toString()), "None");
    EXPECT_EQ(tab.objectValue(QStringLiteral("isChecked"), nullptr), QVariant(true)) << "none of them ticked";
    held->setIsChecked(true);
    // The value is the opposite of what the column name suggests: true while no result is ticked,
    // false as soon as one is.
    EXPECT_EQ(tab.objectValue(QStringLiteral("isChecked"), nullptr), QVariant(false));
    EXPECT_FALSE(tab.objectValue(QStringLiteral("title"), nullptr).isValid());
    // The search is a local variable and the tab outlives it, so the tab has to let go of it
    // before the test returns.
    tab.setTheSearch(nullptr);
}

// ---- Adding ----

TEST_F(CBSearchTabTest, AddingQueuesTheTickedAlbumsAndTheTickedVersionsOfUntickedOnes)
{
    // The outline exists only once the results pane has been made, and the selection below needs
    // it.
    std::unique_ptr<QWidget> page(tab.makeResultsPane(nullptr, false));
    struct Case
    {
        const char* name;
        std::function<Results()> make;
        int selectRow; // -1: none
        QStringList queued;
    };
    // A tick on any row wins over the selection, which counts only when nothing is ticked. In the
    // first case B is not ticked, so its ticked version B2 is queued alone; in the second C is
    // ticked and stands for C1 too, so C1 is not queued again.
    const QList<Case> cases = {
        {"a ticked album and a ticked version under an unticked one",
         [] {
             return Results{makeResult(QStringLiteral("A"), true),
                            makeAlbum(QStringLiteral("B"), {{QStringLiteral("B1"), false, false}, {QStringLiteral("B2"), true, false}})};
         },
         -1, {"A", "B2"}},
        {"a ticked version under a ticked album goes with the album",
         [] { return Results{makeAlbum(QStringLiteral("C"), {{QStringLiteral("C1"), true, false}}, true)}; }, -1, {"C"}},
        {"nothing ticked, no row selected: nothing, but the queue still starts",
         [] { return Results{makeResult(QStringLiteral("D")), makeResult(QStringLiteral("E"))}; }, -1, {}},
        {"nothing ticked: the selected row", [] { return Results{makeResult(QStringLiteral("D")), makeResult(QStringLiteral("E"))}; },
         1, {"E"}},
        {"nothing ticked: a selected row without a check box is not queued",
         [] {
             auto hidden = makeResult(QStringLiteral("F"));
             hidden->shouldHideCheckBox = true;
             return Results{hidden};
         },
         0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept in a local variable to the end of the round, since the window notes only plain
        // pointers to what it was handed.
        const Results results = c.make();
        tab.setSearchResults(results);
        tab.setUnfilteredResults(results);
        tab.resultOutlineView()->selectRow(c.selectRow);
        // Emptied for each case, while startAdding runs on and is compared with its earlier value.
        window.queued.clear();
        const int starts = window.startAdding;
        tab.addSelected(nullptr);
        QStringList queued;
        for (CBObject* object : window.queued)
            queued.append(dynamic_cast<CBSearchResult*>(object)->title());
        EXPECT_EQ(queued, c.queued);
        EXPECT_EQ(window.startAdding, starts + 1);
    }
}

TEST_F(CBSearchTabTest, TheFirstCheckedRowIsCountedAsTheOutlineShowsTheRows)
{
    auto a = makeResult(QStringLiteral("A"));
    auto b = makeResult(QStringLiteral("B"), true);
    auto album = makeAlbum(QStringLiteral("C"), {{QStringLiteral("C1"), false, false}, {QStringLiteral("C2"), true, false}});
    auto none = makeAlbum(QStringLiteral("D"), {{QStringLiteral("D1"), false, false}});
    EXPECT_EQ(CBSearchTab::getFirstCheckedResult({a.get(), b.get()}, 0), 1);
    // The rows count from 0 with the versions shown: A is 0, C is 1, C1 is 2 and C2 is 3. The
    // position in the list of albums alone would be 1.
    EXPECT_EQ(CBSearchTab::getFirstCheckedResult({a.get(), album.get()}, 0), 3) << "C2: the row after C, then one more";
    EXPECT_EQ(CBSearchTab::getFirstCheckedResult({a.get()}, 4), -1);
    EXPECT_EQ(CBSearchTab::getFirstCheckedResult({none.get(), b.get()}, 0), -1) << "the walk ends in the first album";
}

// ---- Filter, sorting, badges ----

TEST_F(CBSearchTabTest, TheInCollectionFilterKeepsVersionsByTheSettingAndAlwaysTheClickRows)
{
    struct Case
    {
        QVariant setting;
        QStringList kept;
    };
    // 1 keeps the versions in the collection, 2 those that are not, and both 0 and a setting never
    // stored keep everything.
    const Case cases[] = {
        {1, {"in", "click here"}},
        {2, {"out", "click here"}},
        {0, {"in", "out", "click here"}},
        {QVariant(), {"in", "out", "click here"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.toString().toStdString());
        CBUserDefaults::standardUserDefaults().setObject(c.setting, kPreferencesShowResultsInDatabase);
        // Made anew for each setting, because reloading replaces the album's list of children.
        auto album = makeAlbum(QStringLiteral("A"), {{QStringLiteral("in"), false, true},
                                                     {QStringLiteral("out"), false, false},
                                                     {QStringLiteral("click here"), false, false}});
        tab.setSearchResults({album});
        tab.reloadOutlineView();
        EXPECT_EQ(titles(album->children()), c.kept);
        EXPECT_EQ(album->preFilterchildren().size(), 3);
        EXPECT_TRUE(album->hasChildren);
        // With setting 1 the kept rows are "in" and the click row, so the badge is 2 - 1 = 1.
        // Without a filter it is 3 - 1 = 2.
        EXPECT_EQ(tab.badgeValue(album.get()), int(c.kept.size()) - 1) << "the click row is not counted";
    }

    // An album left with no versions loses its disclosure triangle.
    CBUserDefaults::standardUserDefaults().setObject(1, kPreferencesShowResultsInDatabase);
    // The only version is not in the collection and there is no click row, so setting 1 leaves
    // nothing. The flag on the result and the answer of the model both have to follow.
    auto lonely = makeAlbum(QStringLiteral("B"), {{QStringLiteral("out"), false, false}});
    tab.setSearchResults({lonely});
    tab.reloadOutlineView();
    EXPECT_FALSE(lonely->hasChildren);
    EXPECT_FALSE(tab.resultsModel()->hasChildren(tab.resultsModel()->indexOfResult(lonely.get())));
}

TEST_F(CBSearchTabTest, AColumnHeaderSortsAscendingThenDescending)
{
    auto b = makeResult(QStringLiteral("Beta"));
    auto a = makeResult(QStringLiteral("Alpha"));
    auto c = makeResult(QStringLiteral("Gamma"));
    // The starting order is neither ascending nor descending, so each click has visible work to
    // do.
    tab.setSearchResults({b, a, c});
    tab.didClickTableColumn(QStringLiteral("title"));
    EXPECT_EQ(titles(tab.searchResults()), QStringList({"Alpha", "Beta", "Gamma"}));
    tab.didClickTableColumn(QStringLiteral("title"));
    EXPECT_EQ(titles(tab.searchResults()), QStringList({"Gamma", "Beta", "Alpha"}));
    // The tab remembers the last direction for each column: false after a descending sort, and the
    // next click on that column turns it round.
    EXPECT_FALSE(tab.lastSorts().value(QStringLiteral("title")));
}

TEST_F(CBSearchTabTest, TheBadgeCountsKnownVersionsOrTheAnnouncedNumber)
{
    // Two children, one of them a click row, so the badge says 1.
    auto known = makeAlbum(QStringLiteral("A"), {{QStringLiteral("1"), false, false}, {QStringLiteral("click"), false, false}});
    EXPECT_EQ(tab.badgeValue(known.get()), 1);
    // Has no children yet but says that it will have some. The badge then falls back on the number
    // the service announced in resultCount.
    auto announced = std::make_shared<CBSearchResultMusic>();
    announced->hasChildren = true;
    announced->details().insert(QStringLiteral("resultCount"), 7);
    EXPECT_EQ(tab.badgeValue(announced.get()), 7);
    const CBResultCellStyle style = tab.willDisplayCell(QStringLiteral("seriesIssue"), known.get(), false, false);
    EXPECT_TRUE(style.drawBadge);
    EXPECT_EQ(style.badgeValue, 1);
    // A badge belongs to an album. The version below it gets none in the same column.
    EXPECT_FALSE(tab.willDisplayCell(QStringLiteral("seriesIssue"), known->children().first(), false, false).drawBadge);
}

TEST_F(CBSearchTabTest, AnAlbumInTheCollectionIsBlueAndGoldWhenSelectedInTheFocusedOutline)
{
    auto in = makeResult(QStringLiteral("A"), false, true);
    auto out = makeResult(QStringLiteral("B"));
    // The two flags say whether the row is selected and whether the outline has the focus. Gold
    // needs both of them and a result that is in the collection; every other mix here keeps the
    // result's own colour.
    EXPECT_EQ(tab.willDisplayCell(QStringLiteral("title"), in.get(), false, false).textColor, in->textColor());
    // Guards the other checks: if the collection colour were black too, the comparisons could not
    // tell the two kinds of result apart.
    EXPECT_NE(in->textColor(), QColor(Qt::black));
    EXPECT_EQ(tab.willDisplayCell(QStringLiteral("title"), in.get(), true, true).textColor, QColor::fromRgbF(0.87f, 0.74f, 0.16f));
    EXPECT_EQ(tab.willDisplayCell(QStringLiteral("title"), in.get(), true, false).textColor, in->textColor());
    EXPECT_EQ(tab.willDisplayCell(QStringLiteral("title"), out.get(), true, true).textColor, QColor(Qt::black));
}

TEST_F(CBSearchTabTest, ASingleAlbumWithOneVersionIsChosenAndItsDetailsFetchedWhenItOpens)
{
    std::unique_ptr<QWidget> page(tab.makeResultsPane(nullptr, false));
    auto album = makeAlbum(QStringLiteral("A"), {{QStringLiteral("A1"), false, false}});
    CBSearchResult* version = album->children().first();
    // The two ids let the details of this version be fetched from the emulator; without a fetch
    // the wait for retrieved below would run out.
    version->details().insert(QStringLiteral("tavAlbumID"), QStringLiteral("4711"));
    version->details().insert(QStringLiteral("tavDiscID"), QStringLiteral("88"));
    // A real search sets the owner of its results. This album is made by hand, so its version is
    // tied to the tab here.
    version->setOwner(&tab);
    tab.setSearchResults({album});
    tab.reloadOutlineView();
    // Expanding is the trigger: it ticks the version, selects it and starts the fetch. Nothing
    // else in the test does so.
    tab.resultOutlineView()->expand(tab.resultsModel()->indexOfResult(album.get()));

    EXPECT_TRUE(version->isChecked());
    // Row 0 is the album, and its only version follows as row 1.
    EXPECT_EQ(tab.resultOutlineView()->selectedRow(), 1);
    EXPECT_EQ(tab.selectedSearchResult(), version);
    ASSERT_TRUE(processEventsUntil([&] { return version->retrieved; }));
    const auto details = s_emulator->requestsTo(QStringLiteral("details.php"));
    ASSERT_TRUE(details);
    // Ticking and selecting happen together but must lead to one request, not one each.
    EXPECT_EQ(details->size(), 1);

    // Two albums: an opened one is left alone.
    auto other = makeAlbum(QStringLiteral("B"), {{QStringLiteral("B1"), false, false}});
    // A second album is enough to switch the automatic choice off, even though the opened one
    // still has a single version.
    auto second = makeResult(QStringLiteral("C"));
    tab.setSearchResults({other, second});
    tab.reloadOutlineView();
    tab.resultOutlineView()->expand(tab.resultsModel()->indexOfResult(other.get()));
    EXPECT_FALSE(other->children().first()->isChecked());
}

// A search whose reply is one album with one version (the music lookup's replies carry none).
class OneVersionSearch : public CBSearchMusic
{
public:
    // Ignores the reply and answers with a fixed album. The request still goes to the emulator and
    // the finish still arrives through the delegate, so only the parsing is replaced.
    Results searchResultsFromXML(const QString&, int, CBObject* owner) const override
    {
        auto album = makeAlbum(QStringLiteral("A"), {{QStringLiteral("A1"), false, false}});
        CBSearchResult* version = album->children().first();
        version->details().insert(QStringLiteral("tavAlbumID"), QStringLiteral("4711"));
        version->details().insert(QStringLiteral("tavDiscID"), QStringLiteral("88"));
        // Covers the version as well as the album, so that the version too reports to the tab when
        // its details arrive.
        album->setOwnerForAll(owner);
        return {album};
    }
};

TEST_F(CBSearchTabTest, AnAutoExpandingSearchWithOneAlbumOfOneVersionChoosesAndFetchesIt)
{
    std::unique_ptr<QWidget> page(tab.makeResultsPane(nullptr, false));
    // runSearch() would create a plain CBSearchMusic, so its steps are repeated here for the
    // special kind.
    auto search = std::make_shared<OneVersionSearch>();
    search->setQueryType(26);
    search->setBarcode(QStringLiteral("5012345678900"));
    search->setAutoExpand(true);
    search->setDelegate(&window);
    tab.holdSearch(search);
    search->startSearching();
    // Zero is right as the starting count because the window is new and this is its first search.
    ASSERT_TRUE(processEventsUntil([&] { return window.finishes > 0; }));

    ASSERT_EQ(tab.searchResults().size(), 1);
    CBSearchResult* album = row(0);
    CBSearchResult* version = album->children().first();
    EXPECT_TRUE(tab.resultOutlineView()->isExpanded(tab.resultsModel()->indexOfResult(album)));
    EXPECT_TRUE(version->isChecked());
    EXPECT_EQ(tab.resultOutlineView()->selectedRow(), 1);
    // The status counts albums: one album with one version is one result.
    EXPECT_EQ(s(search->searchStatus()), "1 Result");
    ASSERT_TRUE(processEventsUntil([&] { return version->retrieved; }));
    const auto details = s_emulator->requestsTo(QStringLiteral("details.php"));
    ASSERT_TRUE(details);
    EXPECT_EQ(details->size(), 1);
}

// ---- Preview ----

class CBSearchTabPreviewTest : public CBSearchTabTest
{
protected:
    void SetUp() override
    {
        CBSearchTabTest::SetUp();
        // The manager is shared by the whole process. The template chosen before is remembered
        // here and put back in TearDown(), so tests that set another one or none do not affect
        // those that follow.
        CBTemplateManager* catalogue = CBTemplateManager::sharedManager();
        ASSERT_TRUE(catalogue);
        variant = catalogue->template_(QStringLiteral("Zircon Compact"), QStringLiteral("Light"));
        // A variant without a parent is of no use here, since the folder and the stylesheet for
        // details come from the parent and only the CSS file comes from the variant.
        ASSERT_TRUE(variant && variant->parent()) << "the program's preview template";
        previous = catalogue->previewTemplate();
        catalogue->setPreviewTemplate(variant);
    }
    void TearDown() override
    {
        CBTemplateManager::sharedManager()->setPreviewTemplate(previous);
        CBSearchTabTest::TearDown();
    }
    // Gives the page as text, and "(none)" when the tab builds none, which differs from a page
    // that was built but is empty.
    QString page(CBSearchResult* result)
    {
        const std::optional<CBPreviewPage> built = tab.previewPageForItem(result);
        return built ? QString::fromUtf8(built->data) : QStringLiteral("(none)");
    }

    CBTemplateSubItem* variant = nullptr;
    CBTemplateSubItem* previous = nullptr;
};

TEST_F(CBSearchTabPreviewTest, AResultWithoutDetailsShowsALinkWithItsTitleAsText)
{
    // The title tries two things: the tag has to come out as visible text, and the ampersand,
    // already written as an entity, must not be escaped a second time.
    auto result = makeResult(QStringLiteral("<img src=x onerror=alert(1)> Rock &amp; Roll"));
    const std::optional<CBPreviewPage> built = tab.previewPageForItem(result.get());
    ASSERT_TRUE(built);
    EXPECT_EQ(s(built->mimeType), "text/html");
    // The page names its background picture without a folder, so it is found only relative to the
    // template's folder.
    EXPECT_EQ(s(built->baseFolder), s(variant->parent()->basePath()));
    const QString html = QString::fromUtf8(built->data);
    // The whole page is compared, character by character. Any change to the page builder, even a
    // line break, has to be repeated here and in the link window's test where the parts are
    // shared.
    const QString expected =
        QStringLiteral("<html>\n<HEAD>\n<LINK REL=\"StyleSheet\" TYPE=\"text/css\" HREF=\"%1\"></LINK>\n").arg(variant->cssFile())
        + QStringLiteral("<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\"/><META HTTP-EQUIV=\"Expires\" CONTENT=\"-1\"/>"
                         "<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>\n")
        + QStringLiteral("<style type=\"text/css\">body {color:white; background:url(background-zircon-blue.png); } "
                         "a {color:white; text-decoration:underline; } </style></HEAD>\n<BODY>\n")
        + QStringLiteral("<div style=\"font-size:10pt; padding:20px;\">\nClick this link to download and preview the selected "
                         "result:<br><br><a href=\"http://viewlocal.html\">&lt;img src=x onerror=alert(1)&gt; Rock &amp; Roll</a>"
                         "<br><br>(or double-click the result in the panel on the left)\n</div>\n</BODY>\n</html>\n");
    EXPECT_EQ(s(html), s(expected));

    // Nothing to preview: the subclass's text, here none.
    auto hidden = makeResult(QStringLiteral("No match found"));
    hidden->shouldHideCheckBox = true;
    EXPECT_FALSE(page(hidden.get()).contains(QStringLiteral("viewlocal")));
    EXPECT_FALSE(page(nullptr).contains(QStringLiteral("viewlocal")));

    // Set up before the template is taken away, so that it catches the message of the call that
    // follows.
    CBDebugLogCatcher log;
    CBTemplateManager::sharedManager()->setPreviewTemplate(nullptr);
    // Without a template there is no page at all, rather than an unstyled one. TearDown() puts the
    // template back.
    EXPECT_FALSE(tab.previewPageForItem(result.get()));
    EXPECT_TRUE(log.text().contains(QStringLiteral("parentTemplate doesn't exist!")));
}

// The link window offers the same fetch on a plain page: no background picture, text at full size.
TEST_F(CBSearchTabPreviewTest, TheLinkWindowsOfferToFetchIsAPlainPage)
{
    auto result = makeResult(QStringLiteral("Blue Hour"));
    // Called directly and not through the tab. The empty second argument is the text for the case
    // that there is nothing to preview, which this result does not need.
    const std::optional<CBPreviewPage> built = CBResultPreviewPage(result.get(), QString(), CBPreviewPageStyle::LinkWindow);
    ASSERT_TRUE(built);
    EXPECT_EQ(s(built->mimeType), "text/html");
    EXPECT_EQ(s(built->baseFolder), s(variant->parent()->basePath()));
    const QString expected =
        QStringLiteral("<html>\n<HEAD>\n<LINK REL=\"StyleSheet\" TYPE=\"text/css\" HREF=\"%1\"></LINK>\n").arg(variant->cssFile())
        + QStringLiteral("<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\"/><META HTTP-EQUIV=\"Expires\" CONTENT=\"-1\"/>"
                         "<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>\n</HEAD>\n<BODY>\n")
        + QStringLiteral("<div style=\"font-size:100%;\">\nClick this link to download and preview the selected "
                         "result:<br><br><a href=\"http://viewlocal.html\">Blue Hour</a>"
                         "<br><br>(or double-click the result in the panel on the left)\n</div>\n</BODY>\n</html>\n");
    EXPECT_EQ(s(QString::fromUtf8(built->data)), s(expected));

    // With nothing to preview the page carries the window's text.
    const std::optional<CBPreviewPage> none = CBResultPreviewPage(nullptr, QStringLiteral("<p>No match</p>"), CBPreviewPageStyle::LinkWindow);
    ASSERT_TRUE(none);
    // That text goes into the body as it stands. It is markup already, so it is not escaped as a
    // title would be.
    EXPECT_TRUE(QString::fromUtf8(none->data).contains(QStringLiteral("<BODY>\n<p>No match</p></BODY>")));

    CBDebugLogCatcher log;
    CBTemplateManager::sharedManager()->setPreviewTemplate(nullptr);
    EXPECT_FALSE(CBResultPreviewPage(result.get(), QString(), CBPreviewPageStyle::LinkWindow));
    // The wording differs from the message the tab logs in the same situation, so the log shows
    // which of the two found no template.
    EXPECT_TRUE(log.text().contains(QStringLiteral("parentTemplate is nil!")));
}

TEST_F(CBSearchTabPreviewTest, DetailsArePreviewedWithThePreviewArtAsFrontCoverUnlessTheyHaveOne)
{
    struct Case
    {
        const char* name;
        QByteArray details;
        // Only the list that should end up in the page; the frame around it is the same for all
        // cases and is put together in the loop.
        QString album;
    };
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // In the first case there are two formats, so the cover is inserted twice. In the last one the
    // outer queryresults element is gone, and with no art in the details nothing is inserted.
    const Case cases[] = {
        {"no front cover: the art goes before each format",
         head + "<musicinfo><musiclist><music><title>T</title><art>http://x/a.jpg</art><format>CD</format>"
                "<format>LP</format></music></musiclist></musicinfo>",
         "<musiclist><music><title>T</title><art>http://x/a.jpg</art><coverfront>http://x/a.jpg</coverfront><format>CD</format>"
         "<coverfront>http://x/a.jpg</coverfront><format>LP</format></music></musiclist>"},
        {"a front cover is kept",
         head + "<musicinfo><musiclist><music><coverfront>f.jpg</coverfront><art>a.jpg</art><format>CD</format></music>"
                "</musiclist></musicinfo>",
         "<musiclist><music><coverfront>f.jpg</coverfront><art>a.jpg</art><format>CD</format></music></musiclist>"},
        {"a query reply: the list inside musicinfo",
         head + "<queryresults><musicinfo><musiclist><music><format>CD</format></music></musiclist></musicinfo></queryresults>",
         "<musiclist><music><format>CD</format></music></musiclist>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewArtResult result;
        // The qualified name calls the base class's own version, so the details go in without
        // whatever the music class might do with them.
        result.CBSearchResult::setDetailXML(c.details);
        const std::optional<CBPreviewPage> built = tab.previewPageForItem(&result);
        ASSERT_TRUE(built);
        EXPECT_EQ(s(built->mimeType), "text/xml");
        const QString base = variant->parent()->basePath();
        // Stylesheet reference first, then a metadata block with the CSS file and the base
        // address, then the list. The stylesheet and the base address come from the parent
        // template's folder, the CSS file from the variant.
        const QString expected = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")
                                 + QStringLiteral("<?xml-stylesheet type=\"text/xsl\" href=\"file://%1/%2\"?>\n")
                                       .arg(base, variant->parent()->xslFile())
                                 + QStringLiteral("<musicinfo>\n<metadata>\n<stylesheet>%1</stylesheet>\n").arg(variant->cssFile())
                                 + QStringLiteral("<baseurl>file://%1/</baseurl>\n</metadata>\n").arg(base) + c.album
                                 + QStringLiteral("</musicinfo>");
        EXPECT_EQ(s(QString::fromUtf8(built->data)), s(expected));
    }

    PreviewArtResult broken;
    broken.CBSearchResult::setDetailXML("not xml at all <<<");
    // Details that cannot be parsed give no page, as opposed to an empty one.
    EXPECT_FALSE(tab.previewPageForItem(&broken)) << "the pane keeps what it showed";
}

TEST_F(CBSearchTabPreviewTest, ThePreviewMenuOffersThePreviewTemplatesThenTheCoverSearch)
{
    QWidget parent;
    // Declared after its parent widget, so the menu is destroyed first and the parent does not
    // delete it a second time.
    std::unique_ptr<QMenu> menu(tab.previewContextMenu(&parent));
    const QList<QAction*> items = menu->actions();
    ASSERT_GE(items.size(), 2);
    EXPECT_EQ(s(items.last()->text()), "Find Cover Image");
    QMenu* templates = items.first()->menu();
    ASSERT_TRUE(templates) << "a submenu per preview template";
    EXPECT_EQ(s(templates->title()), s(variant->parent()->defaultDescription()));

    // Choosing a variant makes it the preview template and the stored choice.
    QAction* light = nullptr;
    // Each action carries its template object as data. The variant is found by that object and not
    // by its text.
    for (QAction* action : templates->actions())
        if (CBObjectFromVariant(action->data()) == variant)
            light = action;
    ASSERT_TRUE(light);
    // Cleared first, so that the check below can pass only if the action sets the template itself.
    CBTemplateManager::sharedManager()->setPreviewTemplate(nullptr);
    light->trigger();
    EXPECT_EQ(CBTemplateManager::sharedManager()->previewTemplate(), variant);
    const CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    // The choice is stored as two descriptions, one for the parent and one for the variant, and
    // both are needed to find it again.
    EXPECT_EQ(s(defaults.stringForKey(kPreferencesDefaultPreviewTemplate)), s(variant->parent()->defaultDescription()));
    EXPECT_EQ(s(defaults.stringForKey(kPreferencesDefaultPreviewTemplateVariant)), s(variant->defaultDescription()));
    ASSERT_TRUE(tab.lastPreviewPage());
    EXPECT_EQ(s(tab.lastPreviewPage()->mimeType), "text/html") << "shown again";

    // The cover search needs a selected result: without one no window opens.
    ASSERT_EQ(tab.selectedSearchResult(), nullptr);
    // Compared before and after, since a window opened by the trigger would show up as one more
    // wait.
    const qsizetype waits = CBModalRunner::shared().waits().size();
    items.last()->trigger();
    EXPECT_EQ(CBModalRunner::shared().waits().size(), waits);
}

// ---- Links and cover downloads ----

TEST_F(CBSearchTabTest, OnlyWebAndMailAddressesFromAPreviewReachTheDesktop)
{
    struct Case
    {
        QString link;
        bool opened;
    };
    // The last two are web addresses by form, but they are the preview's own commands for fetching
    // the details and searching a cover, so they must not be opened outside.
    const Case cases[] = {
        {QStringLiteral("http://example.com/album"), true},
        {QStringLiteral("https://example.com/album"), true},
        {QStringLiteral("mailto:someone@example.com"), true},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("ftp://example.com/file"), false},
        {QStringLiteral("smb://server/share"), false},
        {QStringLiteral("http://viewlocal.html/"), false},
        {QStringLiteral("http://searchcover.html/"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(s(c.link));
        // The list belongs to the fixture and would otherwise still hold the link of the previous
        // case.
        opened.clear();
        tab.decideNavigation(c.link, QString());
        EXPECT_EQ(opened.size(), c.opened ? 1 : 0);
        if (c.opened && !opened.isEmpty())
            EXPECT_EQ(s(opened.first().toString()), s(c.link));
    }
}

TEST_F(CBSearchTabTest, ACoverFileNameFromTheServerIsReducedToASafeLastComponent)
{
    // Backslashes part folders just as slashes do. What counts is the piece after the last one:
    // "a/b/" leaves nothing and "dir/.." leaves two dots, so both become "cover", while ".bashrc"
    // is an ordinary name and stays.
    const QList<std::pair<QString, QString>> cases = {
        {"front.jpg", "front.jpg"},       {"../../.bashrc", ".bashrc"}, {"/etc/passwd", "passwd"},
        {"..\\..\\x.jpg", "x.jpg"},       {"", "cover"},                {".", "cover"},
        {"..", "cover"},                  {"a/b/", "cover"},            {"dir/..", "cover"},
    };
    for (const auto& [suggested, safe] : cases)
        EXPECT_EQ(s(CBSearchTab::safeCoverFileName(suggested)), s(safe)) << s(suggested);
}

class CBSearchTabCoverTest : public CBSearchTabTest
{
protected:
    void SetUp() override
    {
        CBSearchTabTest::SetUp();
        ASSERT_TRUE(home.isValid());
        // Read before it is changed. The variable counts for the whole process, so TearDown() has
        // to put the old value back.
        previousHome = qgetenv("XDG_DATA_HOME");
        // Sends downloaded covers to a temporary folder and not to the data folder of whoever runs
        // the tests.
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
    }
    void TearDown() override
    {
        // A variable that was not set comes back as an empty one, which the XDG rules treat in the
        // same way.
        qputenv("XDG_DATA_HOME", previousHome);
        CBSearchTabTest::TearDown();
    }
    // Clicks a cover link in the preview and waits for the download's end.
    void clickCover(const QString& link, const QString& image)
    {
        tab.decideNavigation(link, image);
        // Returns at once if the click started no download, so this does not prove that there was
        // one. The callers check the effects.
        EXPECT_TRUE(processEventsUntil([&] { return !tab.isDownloadingCover(); }));
    }

    QTemporaryDir home;
    QByteArray previousHome;
};

TEST_F(CBSearchTabCoverTest, ACoverLinkDownloadsThePictureAsTheKindTheLinkNames)
{
    struct Case
    {
        const char* link;
        int front; // 1: the front cover is set, 0: not
        int back;
    };
    // The page name in the link decides where the picture goes. With "other" it is still
    // downloaded and shown, but the result gets neither cover.
    const Case cases[] = {
        {"file:///front.html", 1, 0},
        {"file:///back.html", 0, 1},
        {"file:///other.html", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        auto result = makeResult(QStringLiteral("A"));
        tab.setSearchResults({result});
        // The cover goes to the selected result, so one must be chosen before the click.
        tab.setSelectedSearchResult(result.get());
        window.statusValues.clear();
        QString shown;
        // The answer has to be in place before the click, because the popup opens when the
        // download ends, while clickCover() is still waiting.
        CBModalRunner::shared().answerWindow([&](QWidget* popup) {
            shown = popup->objectName();
            return 0;
        });
        clickCover(QLatin1String(c.link), s_emulator->url(QStringLiteral("/images/front.jpg")).toString());
        EXPECT_EQ(s(CBModalRunner::shared().scriptProblems()), "") << "the picture is shown in the image popup";
        // The exact list is compared, so a second message or one left out would show.
        EXPECT_EQ(window.statusValues, QStringList({"Downloading image"}));
        EXPECT_TRUE(tab.enableSearchButton());
        const QString front = result->localImage(CBSearchResult::kFrontCover);
        const QString back = result->localImage(CBSearchResult::kBackCover);
        EXPECT_EQ(!front.isEmpty(), c.front == 1);
        EXPECT_EQ(!back.isEmpty(), c.back == 1);
        for (const QString& path : {front, back})
            if (!path.isEmpty()) {
                EXPECT_TRUE(QFile::exists(path));
                // The file keeps the last part of the picture's address as its name, in the back
                // cover case too.
                EXPECT_EQ(s(QFileInfo(path).fileName()), "front.jpg");
                EXPECT_TRUE(path.startsWith(home.path()));
            }
    }
}

TEST_F(CBSearchTabCoverTest, ADownloadThatIsNoPictureIsNotKept)
{
    auto result = makeResult(QStringLiteral("A"));
    tab.setSearchResults({result});
    tab.setSelectedSearchResult(result.get());
    // The address ends in .jpg like a real cover, so the name cannot give it away; the content has
    // to.
    clickCover(QStringLiteral("file:///front.html"), s_emulator->url(QStringLiteral("/images/not-a-cover.jpg")).toString());
    EXPECT_TRUE(CBModalRunner::shared().waits().isEmpty()) << "no popup for what is no picture";
    EXPECT_TRUE(result->localImage(CBSearchResult::kFrontCover).isEmpty());
    QStringList left;
    // Looks through the subfolders as well, so the test does not depend on where below the data
    // folder the download was put.
    QDirIterator files(home.path(), {QStringLiteral("not-a-cover.jpg")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        left.append(files.next());
    EXPECT_EQ(left, QStringList());
    EXPECT_FALSE(tab.isDownloadingCover());
    EXPECT_TRUE(tab.enableSearchButton());
}

TEST_F(CBSearchTabCoverTest, ASecondCoverClickWhileOneDownloadsStartsNoSecondDownload)
{
    auto result = makeResult(QStringLiteral("A"));
    tab.setSearchResults({result});
    tab.setSelectedSearchResult(result.get());
    const QString image = s_emulator->url(QStringLiteral("/images/front.jpg")).toString();
    CBModalRunner::shared().answerWindow([](QWidget*) { return 0; });
    // Called directly and not through clickCover(), which would wait for the end. The state during
    // the download is what matters here.
    tab.decideNavigation(QStringLiteral("file:///front.html"), image);
    // True before any event has been handled, so a second click cannot slip in between the first
    // one and the start of its download.
    EXPECT_TRUE(tab.isDownloadingCover());
    EXPECT_FALSE(tab.enableSearchButton());
    tab.decideNavigation(QStringLiteral("file:///back.html"), image);
    EXPECT_TRUE(processEventsUntil([&] { return !tab.isDownloadingCover(); }));
    const auto images = s_emulator->requestsTo(QStringLiteral("front.jpg"));
    ASSERT_TRUE(images);
    // The second click asks for the same picture, so a second download would show up here as a
    // second request.
    EXPECT_EQ(images->size(), 1);
    EXPECT_TRUE(result->localImage(CBSearchResult::kBackCover).isEmpty());
    EXPECT_TRUE(opened.isEmpty()) << "a local link is not for the browser";
    EXPECT_EQ(CBModalRunner::shared().waits().size(), 1);
}

// ---- Archives ----

TEST_F(CBSearchTabCoverTest, TheSearchAndItsResultsSurviveInTwoArchives)
{
    auto search = runSearch([](CBSearchMusic& m) { m.setBarcode(QStringLiteral("5012345678900")); });
    // The tab let go of the search when it finished. It is put back so that there is one to save
    // along with the results.
    tab.setTheSearch(search.get());
    tab.saveSearchQueue();
    const QString support = CBApplication::sharedApplication()->delegate()->supportFolder();
    EXPECT_TRUE(QFile::exists(support + QStringLiteral("/SearchTab_search.tav")));
    EXPECT_TRUE(QFile::exists(support + QStringLiteral("/SearchTab_results.tav")));

    // A new tab with nothing in it, so everything found in it below has come from the two
    // archives.
    CBSearchTab restored;
    restored.restoreSearchQueue();
    EXPECT_EQ(titles(restored.searchResults()), titles(tab.searchResults()));
    EXPECT_EQ(titles(restored.unfilteredResults()), titles(tab.searchResults()));
    ASSERT_TRUE(restored.theSearch());
    EXPECT_EQ(s(restored.theSearch()->searchStatus()), "3 Results");
    // The results must belong to the tab that restored them and not to the one that saved them.
    for (const auto& object : restored.searchResults())
        EXPECT_EQ(dynamic_cast<CBSearchResult*>(object.get())->owner(), &restored);

    // Missing or garbage archives give an empty search and list.
    QFile garbage(support + QStringLiteral("/SearchTab_results.tav"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
    garbage.write("garbage, not an archive");
    garbage.close();
    // One archive is garbage and the other is gone, so a single restore covers both kinds of
    // damage.
    QFile::remove(support + QStringLiteral("/SearchTab_search.tav"));
    CBSearchTab empty;
    empty.restoreSearchQueue();
    EXPECT_EQ(empty.theSearch(), nullptr);
    EXPECT_TRUE(empty.searchResults().isEmpty());
}

} // namespace

// ---- The cover search ----

TEST_F(CBSearchTabTest, ACoverFoundForTheSelectedResultBecomesItsFrontCoverWithoutAReport)
{
    runSearch([](CBSearchMusic& m) { m.setBarcode(QStringLiteral("5012345678900")); });
    CBSearchResult* result = row(0);
    ASSERT_TRUE(result);
    tab.setSelectedSearchResult(result);
    // Starts the emulator afresh, so that what is counted below comes from the cover search alone.
    ASSERT_TRUE(s_emulator->reset());
    // Set up before the search, since searchImages() opens a window and returns only after it has
    // been answered. That is also why the cover can be read right away without waiting.
    CBModalRunner::shared().answerWindow(CBTakeFirstCoverPicture());
    tab.searchImages(nullptr);

    const QString file = result->localImage(CBSearchResult::kFrontCover);
    ASSERT_FALSE(file.isEmpty());
    // Loading the file proves that it is a whole picture; the size tells that it is the expected
    // one.
    EXPECT_EQ(QImage(file).size(), QSize(60, 40));
    // The search carried the result's ticked keywords; nothing reports the choice.
    const auto searches = s_emulator->requestsTo(QStringLiteral("findcover_v2.php"));
    ASSERT_TRUE(searches && searches->size() == 1);
    QStringList sent;
    for (const QJsonValue& entry : searches->first().value(QStringLiteral("keywords")).toArray())
        sent.append(entry[QStringLiteral("value")].toString());
    QStringList ticked;
    // Works out what should have been sent: values in lower case and without outer blanks, empty
    // ones dropped. A keyword that does not say whether it is ticked counts as ticked.
    for (const QVariant& entry : result->getImageKeywords().toList()) {
        const QVariantMap keyword = entry.toMap();
        const QString value = keyword.value(QStringLiteral("keywordValue")).toString().toLower().trimmed();
        if (keyword.value(QStringLiteral("defaultChecked"), true).toBool() && !value.isEmpty())
            ticked.append(value);
    }
    // Joined into one string each, so that number and order are compared too and a failure prints
    // both lists in full.
    EXPECT_EQ(sent.join(u'|').toStdString(), ticked.join(u'|').toStdString());
    const auto reports = s_emulator->requestsTo(QStringLiteral("find-cover-notify.php"));
    ASSERT_TRUE(reports);
    EXPECT_TRUE(reports->isEmpty());
}
