// The search queue tab against the service emulator: scanned codes queued without a search, runs
// over the whole queue or the selection one request at a time with the queue selection fixed, the
// missing-CD panel offered once for a run over the selection and never for Search All, the add rule
// and the row shown after adding, removal only from the focused queue, the queue pane and its
// divider, and the archive of the queue (also one that cannot be read).

#include "CBDebugLogCatcher.h"
#include "CBQueueTabFixture.h"

#include "foundation/CBPreferenceKeys.h"
#include "platform/CBKeyedArchive.h"
#include "platform/CBUserDefaults.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

CB_REGISTER_CLASS(CBTestQueueWindow, CBObject)
{
    CBRegisterTestQueueWindow(cls);
}

namespace {

std::string plain(const QString& text)
{
    return text.toStdString();
}

const QString kThree = QStringLiteral("5012345678900");
const QString kSecond = QStringLiteral("4006381333931");
const QString kThird = QStringLiteral("0075678164125");
const QString kFourth = QStringLiteral("0724384960650");

QStringList statuses(const QList<CBSearch*>& searches)
{
    QStringList texts;
    for (CBSearch* search : searches)
        texts.append(search->searchStatus());
    return texts;
}

} // namespace

class CBSearchQueueTest : public CBQueueTabFixture
{
protected:
    // Clicks a row of the queue table as a person would.
    void clickQueueRow(int row)
    {
        CBSearchQueueTableView* table = tab->searchTableView();
        const QRect rect = table->visualRect(table->model()->index(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    }

    QStringList selectedBarcodes() const
    {
        QStringList codes;
        for (CBSearch* search : tab->selectedQueuedSearches())
            codes.append(static_cast<CBSearchMusic*>(search)->barcode());
        return codes;
    }
};

// Scanned codes with the pane shown are only queued; Search All then sends one request at a time,
// in queue order, each end starting the next, while a click on another row changes nothing; a run
// over the whole queue never offers the missing-CD panel, although one code was not found.
TEST_F(CBSearchQueueTest, SearchAllRunsTheQueueOneRequestAtATimeInOrder)
{
    CBDebugLogCatcher log;
    // The first two codes find three albums, the third nothing.
    ASSERT_TRUE(s_emulator->armReply(QStringLiteral("search.php"), {{"fixture", "search_three.xml"}, {"count", 2}}));
    queueBarcodes({kSecond, kThree, kThird});
    EXPECT_EQ(queuedBarcodes(), QStringList({kSecond, kThree, kThird}));
    EXPECT_EQ(searchedBarcodes(), QStringList());
    tab->selectSearch(tab->queuedSearches().at(1));

    // While the first request is out, a person clicks the third row.
    QString title;
    QStringList before;
    QStringList after;
    addWindow.whileSearching = [&] {
        title = tab->searchButtonTitle();
        before = selectedBarcodes();
        clickQueueRow(2);
        after = selectedBarcodes();
    };
    tab->searchAll(nullptr);
    EXPECT_TRUE(tab->performSearchAll());
    EXPECT_EQ(tab->searchButtonTitle(), QStringLiteral("Add To Queue"));
    ASSERT_TRUE(waitForFinishes(3));
    EXPECT_EQ(title, QStringLiteral("Cancel Search All"));
    EXPECT_EQ(before, QStringList({kSecond}));
    EXPECT_EQ(after, QStringList({kSecond})) << "the selection moved while a search ran";

    processEventsUntil([&] { return !tab->isSearching(); });
    EXPECT_EQ(searchedBarcodes(), QStringList({kSecond, kThree, kThird}));
    EXPECT_EQ(addWindow.events, QStringList({"start " + kSecond, "finish " + kSecond + " 0", "start " + kThree,
                                             "finish " + kThree + " 0", "start " + kThird, "finish " + kThird + " 0"}));
    EXPECT_EQ(addWindow.maxRunning, 1);
    EXPECT_EQ(statuses(tab->queuedSearches()), QStringList({"3 Results", "3 Results", "No Results"}));
    EXPECT_FALSE(tab->performSearchAll());
    EXPECT_FALSE(tab->performSearchSelected());
    EXPECT_FALSE(tab->isSearching());
    EXPECT_EQ(tab->searchButtonTitle(), QStringLiteral("Add To Queue"));
    EXPECT_EQ(missingPanels(), 0);
    EXPECT_TRUE(log.text().contains(QStringLiteral("QUEUE CLEARED notfound: 1"))) << plain(log.text());

    // Nothing is left to search: no request, and the run ends at once.
    ASSERT_TRUE(s_emulator->reset());
    tab->searchAll(nullptr);
    EXPECT_FALSE(tab->performSearchAll());
    EXPECT_FALSE(tab->isSearching());
    QApplication::processEvents();
    EXPECT_EQ(searchedBarcodes(), QStringList());
    EXPECT_EQ(missingPanels(), 0);
}

// Search Selected over the second and third of four: only those two are searched, the one not
// found offers the missing-CD panel once, and the two are selected again afterwards.
TEST_F(CBSearchQueueTest, SearchSelectedOffersTheMissingCDPanelOnceAndSelectsTheRunAgain)
{
    ASSERT_TRUE(s_emulator->armReply(QStringLiteral("search.php"), {{"fixture", "search_three.xml"}, {"count", 1}}));
    queueBarcodes({kSecond, kThree, kThird, kFourth});
    const QList<CBSearch*> searches = tab->queuedSearches();
    tab->searchQueue()->setSelectedObjects({searches.at(1), searches.at(2)});
    // The empty outline says what to do with a search not yet run.
    const QString notYet = QStringLiteral("Not searched yet. Select a album from the queue and click 'Search' to search.");
    EXPECT_EQ(plain(tab->objectValue(QStringLiteral("description"), nullptr).toString()), plain(notYet));
    EXPECT_EQ(plain(tab->objectValue(QStringLiteral("artist"), nullptr).toString()), plain(notYet));
    EXPECT_FALSE(tab->objectValue(QStringLiteral("title"), nullptr).isValid());
    QString headline;
    bool reportEnabled = true;
    CBModalRunner::shared().answerWindow([&](QWidget* panel) {
        auto* missing = dynamic_cast<CBMissingCDPanel*>(panel);
        EXPECT_TRUE(missing);
        if (missing) {
            headline = missing->titleMessage()->text();
            reportEnabled = missing->submissionButton()->isEnabled();
            missing->submissionCancelButton()->click();
        }
        return CBModalResponseCancelled;
    });

    tab->searchSelected(nullptr);
    ASSERT_TRUE(waitForFinishes(2));
    processEventsUntil([&] { return !tab->performSearchSelected(); });
    CBModalRunner::shared().deliverPendingSheets();

    EXPECT_EQ(searchedBarcodes(), QStringList({kThree, kThird}));
    EXPECT_EQ(statuses(tab->queuedSearches()), QStringList({"Not Searched", "3 Results", "No Results", "Not Searched"}));
    EXPECT_EQ(missingPanels(), 1);
    EXPECT_EQ(plain(headline), plain(QStringLiteral("Sorry, your barcode '%1' was not found in our online Music database.").arg(kThird)));
    EXPECT_FALSE(reportEnabled) << "no CD was read: nothing to report";
    EXPECT_TRUE(CBModalRunner::shared().scriptProblems().isEmpty()) << plain(CBModalRunner::shared().scriptProblems());
    EXPECT_FALSE(tab->isSubmissionPanelUp());
    EXPECT_EQ(tab->submissionSearchMusic(), nullptr);
    EXPECT_EQ(selectedBarcodes(), QStringList({kThree, kThird}));
    EXPECT_TRUE(tab->selectedSearches().isEmpty());
}

// The add rule: a ticked result as a whole, else its ticked children that show a check box; with
// nothing ticked the selected row, unless it is a parent; startAdding in every case. After the
// run the row above the added search is shown.
TEST_F(CBSearchQueueTest, AddingTakesTheTickedResultsAndShowsTheRowAboveAfterwards)
{
    queueBarcodes({kSecond, kThree, kThird, kFourth, QStringLiteral("0602527213583")});
    CBSearch* three = tab->queuedSearches().at(1);
    tab->searchQueue()->setSelectedObjects({three});
    tab->searchSelected(nullptr);
    ASSERT_TRUE(waitForFinishes(1));
    processEventsUntil([&] { return !tab->isSearching(); });
    ASSERT_EQ(three->searchResults().size(), 3);
    auto result = [&](int index) { return dynamic_cast<CBSearchResult*>(three->searchResults().at(index).get()); };
    result(0)->setIsChecked(true);
    CBSearchResult::Results children;
    for (const char* title : {"Version A", "Version B", "Hidden"}) {
        auto child = std::make_unique<CBSearchResult>();
        child->details().insert(QStringLiteral("title"), QLatin1String(title));
        child->shouldHideCheckBox = QLatin1String(title) == QLatin1String("Hidden");
        children.push_back(std::move(child));
    }
    result(1)->setChildren(std::move(children));
    result(1)->setIsChecked(false);
    for (CBSearchResult* child : result(1)->children())
        child->setIsChecked(true);

    // Row 1 selected: the row to show afterwards is row 0.
    tab->addSelected(nullptr);
    QStringList added;
    for (CBObject* object : addWindow.queued)
        added.append(static_cast<CBSearchResult*>(object)->title());
    EXPECT_EQ(added, QStringList({"Blue Hour", "Version A", "Version B"}));
    EXPECT_EQ(addWindow.startAdding, 1);
    EXPECT_EQ(tab->firstSelectedRowBeforeAdding(), 0);

    // Nothing ticked and no row chosen: the queue is still asked to start (it says why not).
    for (CBSearchResult* child : result(1)->children())
        child->setIsChecked(false);
    result(0)->setIsChecked(false);
    addWindow.queued.clear();
    tab->resultOutlineView()->selectRow(-1);
    tab->addSelected(nullptr);
    EXPECT_TRUE(addWindow.queued.isEmpty());
    EXPECT_EQ(addWindow.startAdding, 2);

    // Rows 0 to 4, row 3 chosen and its search added: the search at row 2 is shown next.
    const QList<CBSearch*> searches = tab->queuedSearches();
    tab->selectSearch(searches.at(3));
    tab->addSelected(nullptr);
    EXPECT_EQ(tab->firstSelectedRowBeforeAdding(), 2);
    tab->removeLastSearch(searches.at(3));
    EXPECT_EQ(tab->searchQueueCount(), 4);
    EXPECT_FALSE(tab->addNextSearch());
    EXPECT_EQ(tab->selectedQueuedSearches(), QList<CBSearch*>({searches.at(2)}));

    // Row 0 added: nothing above it, the selection is emptied.
    tab->selectSearch(searches.at(0));
    tab->addSelected(nullptr);
    tab->removeLastSearch(searches.at(0));
    tab->addNextSearch();
    EXPECT_TRUE(tab->selectedQueuedSearches().isEmpty());

    // With the pane hidden the adding queue's removal leaves the queue alone.
    tab->hideQueue();
    tab->removeLastSearch(searches.at(1));
    EXPECT_EQ(tab->searchQueueCount(), 3);
}

// A delete meant for another list does not empty the queue: removal needs the queue's focus.
TEST_F(CBSearchQueueTest, RemoveSearchWorksOnlyWhileTheQueueHasTheFocus)
{
    queueBarcodes({kSecond, kThree});
    tab->selectSearch(tab->queuedSearches().at(0));
    window->activateWindow();
    tab->barcodeField()->setFocus();
    processEventsUntil([&] { return tab->barcodeField()->hasFocus(); });
    tab->removeSearch(nullptr);
    EXPECT_EQ(queuedBarcodes(), QStringList({kSecond, kThree}));

    tab->searchTableView()->setFocus();
    processEventsUntil([&] { return tab->searchTableView()->isFirstResponder(); });
    tab->removeSearch(nullptr);
    EXPECT_EQ(queuedBarcodes(), QStringList({kThree}));
    EXPECT_TRUE(tab->searchResults().isEmpty());
}

// The queue pane follows its divider: dragged shut, the tab is in single mode and its button says
// "Search"; the add window's remembered choice hides the pane at the next resize, once. One code
// with the pane hidden is searched at once; two show the pane and are only queued.
TEST_F(CBSearchQueueTest, TheDividerAndTheRememberedChoiceSwitchBetweenQueueAndSingleMode)
{
    EXPECT_FALSE(tab->searchAllHidden());
    EXPECT_TRUE(tab->queueToggle()->isChecked());
    QSplitter* split = tab->queueSplitView();
    split->setSizes({0, split->height()});
    tab->splitViewDidResizeSubviews();
    EXPECT_TRUE(tab->searchAllHidden());
    EXPECT_FALSE(tab->queueToggle()->isChecked());
    EXPECT_EQ(tab->searchButtonTitle(), QStringLiteral("Search"));
    EXPECT_FALSE(tab->outlineSavesExpandedItems());
    EXPECT_FALSE(tab->searchAllButton()->isEnabled());

    tab->queueToggle()->click();
    EXPECT_FALSE(tab->searchAllHidden());
    EXPECT_GT(split->sizes().value(0), 0);
    EXPECT_EQ(tab->searchButtonTitle(), QStringLiteral("Add To Queue"));
    EXPECT_TRUE(tab->searchSelectedButton()->isEnabled());

    CBUserDefaults::standardUserDefaults().setObject(0, kSearchPreferencesShowQueue);
    window->resize(window->width() + 40, window->height() + 40);
    processEventsUntil([&] { return tab->searchAllHidden(); });
    EXPECT_EQ(split->sizes().value(0), 0);
    EXPECT_TRUE(CBIsNil(CBUserDefaults::standardUserDefaults().objectForKey(kSearchPreferencesShowQueue)));
    EXPECT_EQ(tab->searchButtonTitle(), QStringLiteral("Search"));

    tab->processBarcodes({kThree});
    EXPECT_EQ(tab->searchQueueCount(), 0);
    ASSERT_TRUE(waitForFinishes(1));
    EXPECT_EQ(searchedBarcodes(), QStringList({kThree}));
    EXPECT_EQ(tab->searchResults().size(), 3);

    tab->processBarcodes({kSecond, kThird});
    EXPECT_FALSE(tab->searchAllHidden());
    EXPECT_EQ(queuedBarcodes(), QStringList({kSecond, kThird}));
    QApplication::processEvents();
    EXPECT_EQ(searchedBarcodes(), QStringList({kThree}));
}

// The queue is kept in "MusicSearchController_searches.tav" in the support folder, with each
// search's state and results; a file that is no archive of searches gives an empty queue.
TEST_F(CBSearchQueueTest, TheQueueIsArchivedAndAnUnreadableArchiveGivesAnEmptyQueue)
{
    queueBarcodes({kThree, kSecond});
    tab->selectSearch(tab->queuedSearches().at(0));
    tab->searchSelected(nullptr);
    ASSERT_TRUE(waitForFinishes(1));
    processEventsUntil([&] { return !tab->isSearching(); });
    tab->saveSearchQueue();
    const QString file = support.filePath(QStringLiteral("MusicSearchController_searches.tav"));
    ASSERT_TRUE(QFileInfo::exists(file));

    makeTab();
    tab->restoreSearchQueue();
    ASSERT_EQ(queuedBarcodes(), QStringList({kThree, kSecond}));
    const QList<CBSearch*> restored = tab->queuedSearches();
    EXPECT_EQ(statuses(restored), QStringList({"3 Results", "Not Searched"}));
    EXPECT_TRUE(restored.at(0)->isSearched());
    EXPECT_EQ(restored.at(0)->searchResults().size(), 3);
    EXPECT_EQ(restored.at(1)->searchResults().size(), 0);
    EXPECT_EQ(restored.at(0)->delegate(), &addWindow);
    // The first search is selected and shown.
    EXPECT_EQ(tab->selectedQueuedSearches(), QList<CBSearch*>({restored.at(0)}));
    EXPECT_EQ(tab->searchResults().size(), 3);
    EXPECT_EQ(dynamic_cast<CBSearchResult*>(tab->searchResults().first().get())->owner(), tab.get());

    const QList<QByteArray> unreadable = {
        "this is no property list",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>$class</key><string>CBNoSuchClass</string></dict></plist>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>not a search</string></array></plist>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>$class</key><string>CBSearchResultMusic</string></dict></plist>",
    };
    for (const QByteArray& bytes : unreadable) {
        SCOPED_TRACE(bytes.constData());
        QFile garbage(file);
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
        garbage.write(bytes);
        garbage.close();
        makeTab();
        tab->restoreSearchQueue();
        EXPECT_EQ(tab->searchQueueCount(), 0);
        EXPECT_FALSE(tab->restoringQueue());
        EXPECT_TRUE(tab->searchResults().isEmpty());
    }
}

// An exact match hands the search's reply to its first result: ticked, selected, holding the reply
// as its details, with no details request; the search's query type is 5 afterwards.
TEST_F(CBSearchQueueTest, AnExactMatchTakesTheReplyAsItsDetails)
{
    tab->showQueue();
    ASSERT_TRUE(tab->addSearch(QStringLiteral("Blue Hour"), QString(), QString(), QString(), QString()));
    CBSearch* search = tab->queuedSearches().first();
    tab->selectSearch(search);
    tab->searchSelected(nullptr);
    ASSERT_TRUE(waitForFinishes(1));
    processEventsUntil([&] { return !tab->isSearching(); });
    ASSERT_TRUE(search->isExactMatch());
    ASSERT_EQ(search->searchResults().size(), 1);
    auto* result = dynamic_cast<CBSearchResult*>(search->searchResults().first().get());
    ASSERT_TRUE(result);
    // The hand-over comes on a later turn of the event loop.
    ASSERT_TRUE(processEventsUntil([&] { return result->retrieved && result->isLoaded; }));
    EXPECT_TRUE(result->isChecked());
    EXPECT_EQ(result->detailXML(), search->resultXML().toUtf8());
    EXPECT_EQ(search->queryType(), CBSearchQueryTypeDetails);
    EXPECT_EQ(tab->resultOutlineView()->selectedRow(), 0);
    QApplication::processEvents();
    const auto details = s_emulator->requestsTo(QStringLiteral("details.php"));
    ASSERT_TRUE(details);
    EXPECT_TRUE(details->isEmpty());
}

// Resetting makes searches unsearched again and drops their results; a searched search whose
// result has a ticked version leaves the queue as added.
TEST_F(CBSearchQueueTest, ResettingMakesSearchesUnsearchedAndDropsTheAddedOnes)
{
    ASSERT_TRUE(s_emulator->armReply(QStringLiteral("search.php"), {{"fixture", "search_three.xml"}, {"count", 2}}));
    queueBarcodes({kThree, kSecond, kThird});
    tab->searchAll(nullptr);
    ASSERT_TRUE(waitForFinishes(3));
    processEventsUntil([&] { return !tab->isSearching(); });
    const QList<CBSearch*> searches = tab->queuedSearches();

    tab->selectSearch(searches.at(2));
    tab->resetSearch(nullptr);
    EXPECT_EQ(statuses(tab->queuedSearches()), QStringList({"3 Results", "3 Results", "Not Searched"}));
    EXPECT_TRUE(searches.at(2)->searchResults().isEmpty());

    // A ticked version below a result of the second search: that search was added.
    auto* result = dynamic_cast<CBSearchResult*>(searches.at(1)->searchResults().first().get());
    CBSearchResult::Results versions;
    versions.push_back(std::make_unique<CBSearchResult>());
    result->setChildren(std::move(versions));
    result->children().first()->setIsChecked(true);
    tab->removeAddedSearches();
    EXPECT_EQ(queuedBarcodes(), QStringList({kThree, kThird}));
    EXPECT_TRUE(tab->selectedQueuedSearches().isEmpty());

    tab->resetAllSearches();
    EXPECT_EQ(statuses(tab->queuedSearches()), QStringList({"Not Searched", "Not Searched"}));
    EXPECT_TRUE(tab->searchResults().isEmpty());
}

// The queue menu's validation, as one table: adding checked results needs a ticked result in every
// selected search, editing the criteria one selected search, the rest a selection, which a right
// click on another row makes.
TEST_F(CBSearchQueueTest, TheQueueMenuIsValidatedByTheSelection)
{
    ASSERT_TRUE(s_emulator->armReply(QStringLiteral("search.php"), {{"fixture", "search_three.xml"}, {"count", 1}}));
    queueBarcodes({kThree, kSecond, kThird});
    CBSearch* first = tab->queuedSearches().first();
    tab->selectSearch(first);
    tab->searchSelected(nullptr);
    ASSERT_TRUE(waitForFinishes(1));
    processEventsUntil([&] { return !tab->isSearching(); });
    const QList<CBSearch*> searches = tab->queuedSearches();
    const auto action = [&](const char* selector) -> QAction* {
        for (QAction* item : tab->queueMenu()->actions())
            if (item->data().toString() == QLatin1String(selector))
                return item;
        return nullptr;
    };
    dynamic_cast<CBSearchResult*>(first->searchResults().first().get())->setIsChecked(true);

    const struct
    {
        const char* name;
        QList<int> selected;
        int clicked;
        const char* selector;
        bool enabled;
        QList<int> selectedAfter;
    } cases[] = {
        {"add: a ticked result in the one selected", {0}, -1, "addSelectedSearches:", true, {0}},
        {"add: the second selected has no results", {0, 1}, -1, "addSelectedSearches:", false, {0, 1}},
        {"add: nothing selected", {}, -1, "addSelectedSearches:", true, {}},
        {"edit: one selected", {1}, -1, "editSearchCriteriaClicked:", true, {1}},
        {"edit: two selected", {0, 1}, -1, "editSearchCriteriaClicked:", false, {0, 1}},
        {"remove: a selection", {2}, -1, "removeSearch:", true, {2}},
        {"remove: nothing selected, none clicked", {}, -1, "removeSearch:", false, {}},
        {"reset: a click outside the selection selects that row", {0, 1}, 2, "resetSearch:", true, {2}},
        {"reset: a click inside the selection keeps it", {0, 1}, 1, "resetSearch:", true, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<CBObject*> selected;
        for (int row : c.selected)
            selected.append(searches.at(row));
        tab->searchQueue()->setSelectedObjects(selected);
        tab->searchTableView()->setClickedRow(c.clicked);
        QAction* item = action(c.selector);
        ASSERT_TRUE(item);
        EXPECT_EQ(tab->validateMenuItem(item), c.enabled);
        QList<CBSearch*> after;
        for (int row : c.selectedAfter)
            after.append(searches.at(row));
        EXPECT_EQ(tab->selectedQueuedSearches(), after);
    }
}

// The search button during a run cancels the search on its way and ends the run: nothing more is
// sent, and the button reads "Add To Queue" again.
TEST_F(CBSearchQueueTest, TheSearchButtonDuringARunCancelsItAndEndsTheRun)
{
    queueBarcodes({kThree, kSecond});
    // The first reply never comes, so the click surely finds the request out.
    ASSERT_TRUE(s_emulator->armFault(QStringLiteral("search.php"), QStringLiteral("silence"), 2, 1));
    QString title;
    bool runGoesOn = true;
    addWindow.whileSearching = [&] {
        title = tab->searchButton()->text();
        tab->searchButton()->click();
        runGoesOn = tab->performSearchAll();
    };
    tab->searchAll(nullptr);
    ASSERT_TRUE(waitForFinishes(1));
    EXPECT_EQ(title, QStringLiteral("Cancel Search All"));
    EXPECT_FALSE(runGoesOn);
    EXPECT_EQ(addWindow.events, QStringList({"start " + kThree, "finish " + kThree + " 3"}));
    EXPECT_EQ(tab->searchButton()->text(), QStringLiteral("Add To Queue"));
    EXPECT_FALSE(tab->isSearching());
    EXPECT_FALSE(tab->queuedSearches().first()->isSearched());
    EXPECT_FALSE(tab->queuedSearches().at(1)->isSearching());
    QApplication::processEvents();
    // The cancelled request may or may not have reached the server; the next was never sent.
    EXPECT_FALSE(searchedBarcodes().contains(kSecond));
    EXPECT_EQ(tab->searchQueueCount(), 2);
}

// A double click searches an unsearched queued search on its own (no run), and on a barcode that
// was not found offers the missing-CD report.
TEST_F(CBSearchQueueTest, ADoubleClickSearchesARowOrOffersTheReportForIt)
{
    queueBarcodes({kThree, kThird});
    CBSearchQueueTableView* table = tab->searchTableView();
    const auto doubleClick = [&](int row) {
        const QRect rect = table->visualRect(table->model()->index(row, 0));
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    };
    const auto closePanel = [](QWidget*) { return CBModalResponseCancelled; };
    CBModalRunner::shared().answerWindow(closePanel);
    doubleClick(1);
    EXPECT_FALSE(tab->performSearchAll());
    EXPECT_FALSE(tab->performSearchSelected());
    EXPECT_EQ(tab->searchButtonTitle(), QStringLiteral("Cancel Search"));
    ASSERT_TRUE(waitForFinishes(1));
    processEventsUntil([&] { return !tab->isSearching(); });
    // A search of its own that found nothing offers the report at its end.
    CBModalRunner::shared().deliverPendingSheets();
    EXPECT_EQ(missingPanels(), 1);
    EXPECT_EQ(searchedBarcodes(), QStringList({kThird}));
    EXPECT_EQ(statuses(tab->queuedSearches()), QStringList({"Not Searched", "No Results"}));

    // Again on the row not found, now selected: the report is offered again, nothing is sent.
    CBModalRunner::shared().answerWindow(closePanel);
    doubleClick(1);
    CBModalRunner::shared().deliverPendingSheets();
    EXPECT_EQ(missingPanels(), 2);
    QApplication::processEvents();
    EXPECT_EQ(searchedBarcodes(), QStringList({kThird}));
    EXPECT_TRUE(CBModalRunner::shared().scriptProblems().isEmpty()) << plain(CBModalRunner::shared().scriptProblems());
}
