// The music search controller against the service emulator: what its criteria send in single mode
// and queue in queue mode, the six duplicate rules, artists written last name first, a CD's TOC
// with and without its disc ID, the row that stands for the CD itself and the album it adds, the
// format filter, the multi-disc button, the artist box's completion, and the missing-CD report.

#include "../shell/CBDocumentFixture.h"
#include "CBQueueTabFixture.h"

#include "lookup/CBAddController.h"
#include "lookup/CBOutlineView.h"
#include "lookup/CBSearchResultsModel.h"
#include "lookup/CBSearchResultMusic.h"
#include "model/CBDisc.h"
#include "model/CBTrack.h"
#include "model/CDDBUtils.h"
#include "platform/CBArrayController.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>

namespace {

const QString kTOC = QStringLiteral("150 20000 40000 60000");
const QString kThreeMatchBarcode = QStringLiteral("5012345678900");

// Two online matches of a CD lookup, on CD and on vinyl.
const QString kTwoMatches = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><musicinfo>"
    "<match><album_id>4711</album_id><disc_id>88</disc_id><artist>Ann Berg</artist><title>Blue Hour</title>"
    "<trackcount>3</trackcount><format>CD</format><source>db</source><labelnumber>NR 1999</labelnumber></match>"
    "<match><album_id>4712</album_id><disc_id>89</disc_id><artist>Ann Berg</artist><title>Blue Hour (Reissue)</title>"
    "<trackcount>3</trackcount><covers>front</covers><format>Vinyl</format><source>db</source>"
    "<labelnumber>NR 2009</labelnumber></match></musicinfo>");

// A person as the artist box reads it.
class CBTestArtist : public CBObject
{
    CB_OBJECT(CBTestArtist)
public:
    explicit CBTestArtist(QString name = {}) : name(std::move(name)) {}
    QString name;
};

QStringList titlesOf(const CBSearch::Results& results)
{
    QStringList titles;
    for (const auto& object : results)
        titles.append(static_cast<CBSearchResult*>(object.get())->title());
    return titles;
}

QStringList itemsOf(const QComboBox* box)
{
    QStringList items;
    for (int index = 0; index < box->count(); ++index)
        items.append(box->itemText(index));
    return items;
}

} // namespace

CB_REGISTER_CLASS(CBTestArtist, CBObject)
{
    cls.addKey(QStringLiteral("DisplayNameOrFirstLastName"), [](const CBObject* o) { return QVariant(static_cast<const CBTestArtist*>(o)->name); });
}

class CBMusicSearchControllerTest : public CBQueueTabFixture
{
protected:
    // Searches the criteria at once and waits for the end.
    void searchNow()
    {
        tab->hideQueue();
        const int before = addWindow.finishes;
        tab->performSearch(nullptr);
        ASSERT_TRUE(waitForFinishes(before + 1));
    }
};

// The six rules that refuse a queued search, as one table; comparisons are exact.
TEST_F(CBMusicSearchControllerTest, TheSixDuplicateRulesRefuseAnEqualQueuedSearch)
{
    struct Fields
    {
        const char* title;
        const char* barcode;
        const char* catNumber;
        const char* artist;
        const char* hexID;
    };
    const struct
    {
        const char* name;
        Fields queued;
        Fields added;
        bool refused;
    } cases[] = {
        {"1 same barcode", {"", "123", "", "", ""}, {"", "123", "", "", ""}, true},
        {"1 another barcode", {"", "123", "", "", ""}, {"", "124", "", "", ""}, false},
        {"2 same catalogue number", {"", "", "NR 1", "", ""}, {"", "", "NR 1", "", ""}, true},
        {"3 same disc ID", {"", "", "", "", "2a0c9a03"}, {"", "", "", "", "2a0c9a03"}, true},
        {"4 same title and artist", {"Blue", "", "", "Ann", ""}, {"Blue", "", "", "Ann", ""}, true},
        {"4 same title, another artist", {"Blue", "", "", "Ann", ""}, {"Blue", "", "", "Bob", ""}, false},
        {"5 same title, neither has an artist", {"Blue", "", "", "", ""}, {"Blue", "", "", "", ""}, true},
        {"5 same title, the queued one has an artist", {"Blue", "", "", "Ann", ""}, {"Blue", "", "", "", ""}, false},
        {"6 same artist, neither has a title", {"", "", "", "Ann", ""}, {"", "", "", "Ann", ""}, true},
        {"6 same artist, the queued one has a title", {"Blue", "", "", "Ann", ""}, {"", "", "", "Ann", ""}, false},
        {"case counts", {"Blue", "", "", "", ""}, {"blue", "", "", "", ""}, false},
        {"a barcode does not match a title", {"123", "", "", "", ""}, {"", "123", "", "", ""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeTab();
        const auto add = [&](const Fields& f) {
            return tab->addSearch(QLatin1String(f.title), QLatin1String(f.barcode), QLatin1String(f.catNumber),
                                  QLatin1String(f.artist), QLatin1String(f.hexID));
        };
        ASSERT_TRUE(add(c.queued));
        EXPECT_EQ(add(c.added), !c.refused);
        EXPECT_EQ(tab->searchQueueCount(), c.refused ? 1 : 2);
    }

    // The search button with a barcode and a title queues the barcode only and keeps the title;
    // the same barcode again is refused.
    makeTab();
    tab->setMusicTitle(QStringLiteral("Blue Hour"));
    for (int press = 0; press < 2; ++press) {
        tab->setBarcode(kThreeMatchBarcode);
        tab->performSearch(nullptr);
    }
    ASSERT_EQ(tab->searchQueueCount(), 1);
    auto* queued = static_cast<CBSearchMusic*>(tab->queuedSearches().first());
    EXPECT_EQ(queued->barcode(), kThreeMatchBarcode);
    EXPECT_EQ(queued->title(), QString());
    EXPECT_EQ(queued->searchStatus(), QStringLiteral("Not Searched"));
    EXPECT_EQ(tab->musicTitle(), QStringLiteral("Blue Hour"));
    EXPECT_EQ(tab->barcode(), QString());
    EXPECT_EQ(tab->barcodeField()->text(), QString());
    QApplication::processEvents();
    EXPECT_EQ(searchedBarcodes(), QStringList());

    // Nothing to search: nothing queued.
    makeTab();
    tab->performSearch(nullptr);
    EXPECT_EQ(tab->searchQueueCount(), 0);

    // A chosen instant-search suggestion searches the criteria as the button does.
    tab->setBarcode(kThreeMatchBarcode);
    tab->performSelector(QStringLiteral("instantSearchResultSelected:"), {QVariant()});
    ASSERT_EQ(tab->searchQueueCount(), 1);
    EXPECT_EQ(static_cast<CBSearchMusic*>(tab->queuedSearches().first())->barcode(), kThreeMatchBarcode);
}

// Return in a criteria field queues the search, as the search button does, on every page that has
// a field to type into.
TEST_F(CBMusicSearchControllerTest, ReturnInACriteriaFieldQueuesItsSearch)
{
    const struct
    {
        const char* name;
        std::function<QLineEdit*()> field;
        QString typed;
        std::function<QString(const CBSearchMusic*)> queued;
    } cases[] = {
        {"title", [&] { return tab->titleField(); }, QStringLiteral("Blue Hour"),
         [](const CBSearchMusic* s) { return s->title(); }},
        {"barcode", [&] { return tab->barcodeField(); }, kThreeMatchBarcode,
         [](const CBSearchMusic* s) { return s->barcode(); }},
        {"catalogue number", [&] { return tab->catNumberField(); }, QStringLiteral("NR 1999"),
         [](const CBSearchMusic* s) { return s->catNumber(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeTab();
        QLineEdit* field = c.field();
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(field, c.typed);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_EQ(tab->searchQueueCount(), 1);
        EXPECT_EQ(c.queued(static_cast<CBSearchMusic*>(tab->queuedSearches().first())), c.typed);
    }
}

// With the queue shown, Return queues the title and searches nothing yet (the run starts from the
// queue); with it hidden, Return searches the title at once.
TEST_F(CBMusicSearchControllerTest, ReturnInTheTitleFieldSearchesAtOnceWithTheQueueHidden)
{
    makeTab();
    tab->hideQueue();
    const int before = addWindow.finishes;
    QTest::keyClicks(tab->titleField(), QStringLiteral("Blue Hour"));
    QTest::keyClick(tab->titleField(), Qt::Key_Return);
    ASSERT_TRUE(waitForFinishes(before + 1));
    EXPECT_EQ(tab->searchQueueCount(), 0);
    EXPECT_EQ(lastSearchFields().value(QStringLiteral("title")).toString(), QStringLiteral("Blue Hour"));

    makeTab();
    tab->showQueue();
    QTest::keyClicks(tab->titleField(), QStringLiteral("Blue Hour"));
    QTest::keyClick(tab->titleField(), Qt::Key_Return);
    ASSERT_EQ(tab->searchQueueCount(), 1);
    EXPECT_FALSE(tab->queuedSearches().first()->isSearched());
    EXPECT_FALSE(tab->isSearching());
}

// A name written last name first is sent in reading order; a space inside a part stays.
TEST_F(CBMusicSearchControllerTest, ArtistsWrittenLastNameFirstAreSentInReadingOrder)
{
    const struct
    {
        const char* typed;
        const char* sent;
    } cases[] = {
        {"Rivers, The", "The Rivers"},
        {"De Wolf, Anna", "Anna De Wolf"},
        {"Van Halen, Eddie", "Eddie Van Halen"},
        {"Eddie Van Halen", "Eddie Van Halen"},
        {"Beatles,The", "The Beatles"},
        {"Last, First, Middle", "First Last"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        tab->setArtist(QLatin1String(c.typed));
        EXPECT_EQ(tab->getTheArtist(), QLatin1String(c.sent));
    }
    for (const auto& c : {cases[0], cases[1], cases[2]}) {
        SCOPED_TRACE(c.typed);
        tab->artistField()->setEditText(QLatin1String(c.typed));
        searchNow();
        EXPECT_EQ(lastSearchFields().value(QStringLiteral("artist")).toString(), QLatin1String(c.sent));
    }
}

// Single mode sends the TOC and no disc ID; queue mode queues a search by disc ID that carries
// the TOC, and works the disc ID out of the TOC when none was read with it.
TEST_F(CBMusicSearchControllerTest, ATOCIsSentWithoutItsDiscIDAtOnceAndQueuedWithIt)
{
    const QString discID = CDDBUtils::hexCDDBIDFromTOC(kTOC);
    ASSERT_EQ(discID.size(), 8);
    tab->setTOC(kTOC);
    tab->setHexID(discID);
    // Not found but for the CD's own row: the missing-CD report is offered.
    CBModalRunner::shared().answerWindow([](QWidget*) { return CBModalResponseCancelled; });
    searchNow();
    CBModalRunner::shared().deliverPendingSheets();
    EXPECT_EQ(missingPanels(), 1);
    EXPECT_EQ(tab->titleMessage()->text(), QStringLiteral("Sorry, your CD was not found in our online Music database."));
    EXPECT_EQ(tab->searchResults().size(), 2);
    QVariantMap sent = lastSearchFields();
    EXPECT_EQ(sent.value(QStringLiteral("TOC")).toString(), kTOC);
    EXPECT_EQ(sent.value(QStringLiteral("hexID")).toString(), QString());
    EXPECT_EQ(sent.value(QStringLiteral("language")).toString(), QStringLiteral("en"));

    for (const QString& read : {discID, QString()}) {
        SCOPED_TRACE(read.isEmpty() ? "no disc ID read" : "disc ID read");
        makeTab();
        tab->showQueue();
        tab->setTOC(kTOC);
        tab->setHexID(read);
        tab->performSearch(nullptr);
        ASSERT_EQ(tab->searchQueueCount(), 1);
        auto* queued = static_cast<CBSearchMusic*>(tab->queuedSearches().first());
        EXPECT_EQ(queued->TOC(), kTOC);
        EXPECT_EQ(queued->hexID(), discID);
        tab->selectSearch(queued);
        tab->searchSelected(nullptr);
        ASSERT_TRUE(processEventsUntil([&] { return queued->isSearched() && !tab->isSearching(); }));
        sent = lastSearchFields();
        EXPECT_EQ(sent.value(QStringLiteral("TOC")).toString(), kTOC);
        EXPECT_EQ(sent.value(QStringLiteral("hexID")).toString(), discID);
    }
}

// The format filter offers every format of the results once; a choice shows only its results and
// is dropped when the next results do not offer it.
TEST_F(CBMusicSearchControllerTest, TheFormatFilterShowsTheChosenFormatWhileItIsOffered)
{
    tab->setBarcode(kThreeMatchBarcode);
    searchNow();
    QComboBox* formats = tab->formatsButton();
    EXPECT_EQ(itemsOf(formats), QStringList({"[All Formats]", "CD", "Vinyl"}));
    EXPECT_EQ(formats->currentIndex(), 0);
    EXPECT_EQ(tab->searchResults().size(), 3);

    formats->setCurrentIndex(2);
    tab->formatFilterItemAction(nullptr);
    EXPECT_EQ(tab->currentFormat(), QStringLiteral("Vinyl"));
    EXPECT_EQ(titlesOf(tab->searchResults()), QStringList({"Blue Hour (Reissue)"}));
    EXPECT_EQ(tab->unfilteredResults().size(), 3);

    ASSERT_TRUE(s_emulator->armReply(QStringLiteral("search.php"),
                                     {{"xml", "<musicinfo><match><album_id>1</album_id><title>Only CD</title>"
                                              "<format>CD</format></match></musicinfo>"}}));
    tab->setBarcode(QStringLiteral("123"));
    searchNow();
    EXPECT_EQ(itemsOf(formats), QStringList({"[All Formats]", "CD"}));
    EXPECT_EQ(formats->currentIndex(), 0);
    EXPECT_TRUE(tab->currentFormat().isNull());
    EXPECT_EQ(titlesOf(tab->searchResults()), QStringList({"Only CD"}));

    tab->addWindowWillClose();
    EXPECT_EQ(formats->count(), 0);
}

// The multi-disc button needs two ticked results among the selected searches.
TEST_F(CBMusicSearchControllerTest, TheMultiDiscButtonNeedsTwoTickedResults)
{
    tab->showQueue();
    tab->processBarcodes({kThreeMatchBarcode});
    CBSearch* search = tab->queuedSearches().first();
    tab->selectSearch(search);
    tab->searchSelected(nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return search->isSearched() && !tab->isSearching(); }));
    const auto result = [&](int index) { return static_cast<CBSearchResult*>(search->searchResults().at(index).get()); };
    QPushButton* button = tab->addAsMultiDiscButton();
    EXPECT_FALSE(button->isEnabled());
    result(0)->setIsChecked(true);
    tab->validateAddMultiDiscButton();
    EXPECT_FALSE(button->isEnabled());
    result(2)->setIsChecked(true);
    tab->validateAddMultiDiscButton();
    EXPECT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(addWindow.multiDisc, 1);
    // Another selection re-checks it.
    tab->selectSearch(nullptr);
    EXPECT_FALSE(button->isEnabled());
}

// The artist box offers the arranged artists and completes a typed beginning, ignoring case, to
// the first name that starts with it.
TEST_F(CBMusicSearchControllerTest, TheArtistBoxCompletesFromTheArrangedArtists)
{
    std::vector<std::unique_ptr<CBTestArtist>> people;
    QList<CBObject*> content;
    for (const char* name : {"Beatles, The", "Bee Gees", "Beach Boys, The"}) {
        people.push_back(std::make_unique<CBTestArtist>(QLatin1String(name)));
        content.append(people.back().get());
    }
    tab->artistArrayController()->setContent(content);
    QComboBox* box = tab->artistField();
    EXPECT_EQ(tab->numberOfItemsInComboBox(box), 3);
    EXPECT_EQ(tab->comboBoxObjectValueForItemAtIndex(box, 0), QStringLiteral("Beach Boys, The"));
    EXPECT_EQ(tab->comboBoxIndexOfItemWithStringValue(box, QStringLiteral("Bee Gees")), 2);
    EXPECT_EQ(tab->comboBoxIndexOfItemWithStringValue(box, QStringLiteral("ABBA")), -1);
    const struct
    {
        const char* typed;
        const char* completed;
    } cases[] = {{"bea", "Beach Boys, The"}, {"BEAT", "Beatles, The"}, {"bee g", "Bee Gees"}, {"x", ""}, {"Beatles, The!", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(tab->comboBoxCompletedString(box, QLatin1String(c.typed)), QLatin1String(c.completed));
    }
    QComboBox other;
    EXPECT_EQ(tab->comboBoxCompletedString(&other, QStringLiteral("bea")), QString());

    // Typed into the box: the rest of the name is offered, selected, and becomes the criterion.
    box->setEditText(QString());
    box->lineEdit()->setFocus();
    QTest::keyClicks(box->lineEdit(), QStringLiteral("beat"));
    EXPECT_EQ(box->lineEdit()->text(), QStringLiteral("Beatles, The"));
    EXPECT_EQ(box->lineEdit()->selectedText(), QStringLiteral("les, The"));
    EXPECT_EQ(tab->artist(), QStringLiteral("Beatles, The"));
    EXPECT_EQ(tab->getTheArtist(), QStringLiteral("The Beatles"));
    // The test's people go before the tab.
    tab->artistArrayController()->setContent({});
}

// A search that ends with "No Results" on its own offers the panel with the barcode's text; the
// report stays off until a CD is read, and then opens the report page with the TOC.
TEST_F(CBMusicSearchControllerTest, TheMissingCDReportWaitsForACDAndReportsItsTOC)
{
    bool enabledAtFirst = true;
    bool enabledAfterRead = false;
    QString instructions;
    CBModalRunner::shared().answerWindow([&](QWidget* sheet) {
        auto* panel = dynamic_cast<CBMissingCDPanel*>(sheet);
        EXPECT_TRUE(panel);
        if (!panel)
            return CBModalResponseCancelled;
        instructions = panel->submissionInstructions()->text();
        enabledAtFirst = panel->submissionButton()->isEnabled() || tab->reportAtlasEnabled();
        // The add window reads the CD while the panel is up.
        tab->setTOC(kTOC);
        tab->setHexID(CDDBUtils::hexCDDBIDFromTOC(kTOC));
        enabledAfterRead = panel->submissionButton()->isEnabled() && tab->reportAtlasEnabled();
        panel->submissionButton()->click();
        return CBModalResponseCommitted;
    });
    tab->setBarcode(QStringLiteral("0000000000017"));
    searchNow();
    CBModalRunner::shared().deliverPendingSheets();

    EXPECT_EQ(missingPanels(), 1);
    EXPECT_TRUE(instructions.startsWith(QStringLiteral("Please scan the CD and click the \"Report To Atlas\" button")));
    EXPECT_FALSE(enabledAtFirst);
    EXPECT_TRUE(enabledAfterRead);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().path(), QStringLiteral("/music/report"));
    EXPECT_EQ(opened.first().query(QUrl::FullyDecoded), QStringLiteral("id=0&disc=0&toc=") + kTOC);
    EXPECT_FALSE(tab->isSubmissionPanelUp());
    EXPECT_EQ(tab->submissionSearchMusic(), nullptr);
    EXPECT_TRUE(CBModalRunner::shared().scriptProblems().isEmpty()) << CBModalRunner::shared().scriptProblems().toStdString();

    // Without a disc ID the report button only closes the panel.
    tab->setHexID(QString());
    CBModalRunner::shared().answerWindow([&](QWidget* sheet) {
        tab->submissionButtonClicked(nullptr);
        (void)sheet;
        return CBModalResponseCommitted;
    });
    tab->setBarcode(QStringLiteral("0000000000024"));
    searchNow();
    CBModalRunner::shared().deliverPendingSheets();
    EXPECT_EQ(missingPanels(), 2);
    EXPECT_EQ(opened.size(), 1);
}

// A CD lookup: the online matches and a row for the CD itself, which copies the last match's
// format and, added, becomes an album of one disc with the CD's three untitled tracks.
class CBMusicSearchCDTest : public CBEmulatorSuite<CBDocumentFixture>
{
protected:
    void SetUp() override
    {
        CBDocumentFixture::SetUp();
        useEmulator();
        document = dynamic_cast<CBMusicDocument*>(open(makePackage(QStringLiteral("CD.qdbx"))));
        ASSERT_TRUE(document);
        defaults().setObject(0, kSearchPreferencesDownloadFrontCover);
        defaults().setObject(0, kSearchPreferencesDownloadBackCover);
        window = std::make_unique<QWidget>();
        addWindow.tab = &tab;
        tab.setAddController(&addWindow);
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(tab.makeSearchView(window.get()));
        tab.awakeFromNib();
        window->show();
    }
    void TearDown() override
    {
        window.reset();
        CBDocumentFixture::TearDown();
    }

    CBMusicDocument* document = nullptr;
    CBTestQueueWindow addWindow;
    CBMusicSearchController tab;
    std::unique_ptr<QWidget> window;
};

TEST_F(CBMusicSearchCDTest, TheCDsOwnRowAddsItsUntitledTracks)
{
    ASSERT_TRUE(s_emulator->armReply(QStringLiteral("search.php"), {{"xml", kTwoMatches}}));
    tab.hideQueue();
    tab.setTOC(kTOC);
    tab.performSearch(nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return addWindow.finishes == 1; }));

    const CBSearch::Results& rows = tab.searchResults();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(titlesOf(rows).mid(0, 2), QStringList({"Blue Hour", "Blue Hour (Reissue)"}));
    auto* cd = dynamic_cast<CBSearchResultMusic*>(rows.at(2).get());
    ASSERT_TRUE(cd);
    EXPECT_EQ(cd->resultDetails().value(QStringLiteral("format")).toString(), QStringLiteral("Vinyl"));
    EXPECT_EQ(cd->resultDetails().value(QStringLiteral("catnumber")).toString(), QStringLiteral("NR 2009"));
    EXPECT_EQ(cd->queryType(), CBSearchQueryTypeDetails);
    EXPECT_TRUE(cd->retrieved && cd->isLoaded);
    auto* search = dynamic_cast<CBSearchMusic*>(dynamic_cast<CBObject*>(cd->theSearch()));
    ASSERT_TRUE(search);
    EXPECT_EQ(search->searchResults().size(), 3);

    // Added: an album of its own, built from the TOC alone.
    const int before = int(document->allRootObjects().size());
    document->addRootItemWithResultMain(cd);
    ASSERT_EQ(int(document->allRootObjects().size()), before + 1);
    CBAlbum* album = nullptr;
    for (CBCollectible* item : document->allRootObjects())
        if (item->Title() != QStringLiteral("Blue Hour") && item->Title() != QStringLiteral("Kind of Green"))
            album = dynamic_cast<CBAlbum*>(item);
    ASSERT_TRUE(album);
    const QList<CBDisc*> discs = album->discsByRank();
    ASSERT_EQ(discs.size(), 1);
    QStringList titles;
    QStringList lengths;
    for (CBTrack* track : discs.first()->allDiscTracks()) {
        titles.append(track->Title());
        lengths.append(track->SecsFromLength());
    }
    EXPECT_EQ(lengths, QStringList({"264", "266", "266"}));
    EXPECT_EQ(titles, QStringList({"", "", ""}));
}

// The results outline keeps its opened rows under "MusicSearch" while the queue shows: another
// tab, as the next add window makes it, opens the same results' rows again. Rows without an
// identifier are not kept, and in single mode (queue hidden) nothing is written.
TEST_F(CBMusicSearchControllerTest, TheResultsOutlineKeepsItsOpenedRowsUnderMusicSearch)
{
    const QString key = CBOutlineView::expandedItemsKey(QStringLiteral("MusicSearch"));
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    defaults.removeObjectForKey(key);
    // Three albums of two versions each (more than one: nothing is chosen on its own when opened);
    // the third has no identifier.
    const auto results = [] {
        CBSearchTab::Results made;
        for (const char* identifier : {"album-1", "album-2", ""}) {
            auto album = std::make_shared<CBSearchResultMusic>();
            album->details().insert(QStringLiteral("title"), QStringLiteral("Album %1").arg(QLatin1String(identifier)));
            if (*identifier)
                album->details().insert(QStringLiteral("identifier"), QLatin1String(identifier));
            album->isLoaded = true;
            CBSearchResult::Results versions;
            for (int version = 0; version < 2; ++version) {
                auto child = std::make_unique<CBSearchResultMusic>();
                child->details().insert(QStringLiteral("title"), QStringLiteral("Version %1").arg(version));
                versions.push_back(std::move(child));
            }
            album->setChildren(std::move(versions));
            album->hasChildren = true;
            album->childrenCount = 2;
            made.append(album);
        }
        return made;
    };
    const auto expanded = [this] {
        QList<bool> open;
        for (const auto& result : tab->searchResults())
            open.append(tab->resultOutlineView()->isExpanded(
                tab->resultsModel()->indexOfResult(dynamic_cast<CBSearchResult*>(result.get()))));
        return open;
    };
    const auto show = [this](const CBSearchTab::Results& shown) {
        tab->setSearchResults(shown);
        tab->reloadOutlineView();
    };

    tab->showQueue();
    ASSERT_TRUE(tab->outlineSavesExpandedItems());
    const auto rowOf = [this](const CBSearchTab::Results& shown, int at) {
        return tab->resultsModel()->indexOfResult(dynamic_cast<CBSearchResult*>(shown[at].get()));
    };
    const auto first = results();
    show(first);
    CBOutlineView* outline = tab->resultOutlineView();
    outline->expand(rowOf(first, 1));
    outline->expand(rowOf(first, 2));
    EXPECT_EQ(defaults.objectForKey(key).toStringList(), QStringList{QStringLiteral("album-2")});

    makeTab();
    tab->showQueue();
    const auto second = results();
    show(second);
    EXPECT_EQ(expanded(), (QList<bool>{false, true, false})) << "the kept row opens again";
    EXPECT_EQ(defaults.objectForKey(key).toStringList(), QStringList{QStringLiteral("album-2")}) << "the restore writes nothing";
    tab->resultOutlineView()->collapse(rowOf(second, 1));
    EXPECT_TRUE(defaults.objectForKey(key).toStringList().isEmpty());

    // With the queue hidden the outline neither writes nor reads what it keeps.
    tab->hideQueue();
    EXPECT_FALSE(tab->outlineSavesExpandedItems());
    show(second);
    tab->resultOutlineView()->expand(rowOf(second, 0));
    EXPECT_TRUE(defaults.objectForKey(key).toStringList().isEmpty());
    defaults.removeObjectForKey(key);
}
