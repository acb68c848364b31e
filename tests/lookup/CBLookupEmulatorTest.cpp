// Results and the image search against the service emulator, which reads requests and writes
// replies from the protocol texts on its own, through the program's own downloads: a cover search
// decoded there and its reply read here; covers of an album whose front is an HTML page and whose
// back is missing; a result fetching its details; a blocking download on a worker thread.

#include "CBResultsTestSupport.h"
#include "CBServiceEmulator.h"

#include "foundation/CBPreferenceKeys.h"
#include "lookup/CBImageSearch.h"
#include "lookup/CBInstantSearch.h"
#include "lookup/CBInstantSearchResult.h"
#include "lookup/CBSearchResultImage.h"
#include "lookup/CBSearchMusic.h"
#include "lookup/CBSearchResultMusic.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QTcpServer>
#include <thread>

namespace {

// Counts the reports instead of setting a flag, so that a second report of the same end can be
// seen. The cover test waits for the count to leave 0 and then expects exactly 1.
class DownloadProgress final : public CBSearchResultProgressDelegate
{
public:
    void didFinishDownloading(CBSearchResult*) override { ++finished; }
    void setOneItemValue(const QString&) override {}
    void setOneItemProgress(double) override {}
    int finished = 0;
};

} // namespace

class CBLookupEmulatorTest : public CBEmulatorSuite<CBResultsFixture>
{
protected:
    // This override hides the inherited SetUp, so the fixture's own is called by name, and only
    // then is the test switched to the emulator.
    void SetUp() override
    {
        CBResultsFixture::SetUp();
        useEmulator();
    }
    // A fixture of the emulator with its own address put in, as it serves them.
    static QByteArray emulatorFixture(const char* name)
    {
        // The emulator's address is known only at run time, so the fixture file holds a
        // placeholder. Replacing changes the local copy in place, and that copy is returned.
        QByteArray xml = lookupFixture(name);
        return xml.replace("{{emulator}}", s_emulator->url(QString()).toString().toUtf8());
    }
};

// Hears how a search run ends.
class CBTestSearchListener : public CBObject, public CBSearchDelegate
{
    CB_OBJECT(CBTestSearchListener)
public:
    void searchDidStartSearching(const QVariantMap&) override {}
    void searchDidFinish(const QVariantMap& info) override { codes.append(info.value(QStringLiteral("returnCode")).toInt()); }
    // One entry for each finished run, in order. The length tells a waiting loop how many runs
    // have ended, and the values tell how they ended.
    QList<int> codes;
};

CB_REGISTER_CLASS(CBTestSearchListener, CBObject)
{
}

TEST_F(CBLookupEmulatorTest, ACoverSearchIsReadThereAndItsImagesHere)
{
    const std::unique_ptr<CBImageSearch> search = CBImageSearch::newSearch();
    search->setImageParams({{"tavalbumid", "4711"}, {"title", "Blue Hour"}});
    // The characters ]]> close a CDATA section in XML. The comparison of the received text with
    // searchRequestText() below shows whether a keyword holding them arrives whole.
    search->setKeywords({{"artist", "Ann Berg"}, {"string", "a]]>b"}});
    CBTestSearchListener listener;
    search->setDelegate(&listener);
    search->startSearching();
    QEventLoop loop;
    // Each turn sleeps until an event comes, so 2000 limits the number of wake-ups and not the
    // time. The loop ends early once the listener has a code; the assertion after it tells an end
    // from a used-up limit.
    for (int turn = 0; turn < 2000 && listener.codes.isEmpty(); ++turn)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_EQ(listener.codes, QList<int>({0}));

    const auto requests = s_emulator->requestsTo(QStringLiteral("findcover_v2.php"));
    // A false value here means that asking the emulator failed, and errorString() says why. A
    // search that sent nothing would fail the size check instead.
    ASSERT_TRUE(requests) << s_emulator->errorString().toStdString();
    ASSERT_EQ(requests->size(), 1);
    EXPECT_EQ(requests->first().value(QLatin1String("text")).toString().toStdString(), search->searchRequestText().toStdString());

    const CBSearch::Results images = search->searchResultsFromXML(search->resultXML(), 0, nullptr);
    ASSERT_EQ(images.size(), 3);
    // The third image pairs a width of 0 with a height of 40: a zero in one dimension must neither
    // drop the row nor disturb the other value.
    const auto& third = dynamic_cast<const CBSearchResultImage&>(*images[2]);
    EXPECT_EQ(third.width(), 0);
    EXPECT_EQ(third.height(), 40);
    EXPECT_EQ(third.fullURL(), s_emulator->url(QStringLiteral("/images/front.jpg")).toString());

    // No image at all: nothing, not an empty row.
    ASSERT_TRUE(s_emulator->armReply(QStringLiteral("findcover_v2.php"), {{"fixture", "images_none.xml"}}));
    // The reply is armed before this start, so the second run gets it. The same search and
    // listener are used again.
    search->startSearching();
    // The code of the first run is still in the list, so an isEmpty() test would stop at once.
    // Waiting for two entries waits for the second run.
    for (int turn = 0; turn < 2000 && listener.codes.size() < 2; ++turn)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_EQ(listener.codes, QList<int>({0, 0}));
    EXPECT_TRUE(search->searchResultsFromXML(search->resultXML(), 0, nullptr).isEmpty());
}

TEST_F(CBLookupEmulatorTest, AnHTMLFrontAndAMissingBackAreNoCoversAndTheEndIsToldOnce)
{
    CBUserDefaults::standardUserDefaults().setObject(1, kSearchPreferencesDownloadFrontCover);
    CBUserDefaults::standardUserDefaults().setObject(1, kSearchPreferencesDownloadBackCover);
    struct Case
    {
        const char* name;
        const char* details;
        bool frontKept;
        bool backKept;
    };
    // The first case shows that covers are fetched and kept under these settings. Without it, the
    // empty paths expected in the second could also come from a fetch that never ran.
    const Case cases[] = {
        {"both covers", "details_4711.xml", true, true},
        {"an HTML page and a 404", "details_bad_covers.xml", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBSearchResultMusic result;
        // The details carry the emulator's address in place of the placeholder, so the cover
        // downloads go there.
        result.setDetailXML(emulatorFixture(c.details));
        DownloadProgress progress;
        result.setProgressDelegate(&progress);
        result.fetchCovers(false, nullptr);
        QEventLoop loop;
        for (int turn = 0; turn < 2000 && progress.finished == 0; ++turn)
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        // Handles what is still queued after the first report, so that a second one waiting there
        // would be counted before the check.
        QCoreApplication::processEvents();
        EXPECT_EQ(progress.finished, 1);
        EXPECT_EQ(!result.localImage(CBSearchResult::kFrontCover).isEmpty(), c.frontKept);
        EXPECT_EQ(!result.localImage(CBSearchResult::kBackCover).isEmpty(), c.backKept);
        // Kept covers are real files on disk and are removed here. A refused cover has an empty
        // path and leaves nothing to remove.
        for (const auto kind : {CBSearchResult::kFrontCover, CBSearchResult::kBackCover})
            if (!result.localImage(kind).isEmpty())
                QFile::remove(result.localImage(kind));
    }
    // Both bad addresses must have been asked for exactly once over the whole test. This shows
    // that the covers were refused because of the replies, not because nobody asked, and that no
    // download was repeated.
    const auto front = s_emulator->requestsTo(QStringLiteral("not-a-cover.jpg"));
    const auto back = s_emulator->requestsTo(QStringLiteral("missing-back.jpg"));
    ASSERT_TRUE(front && back) << s_emulator->errorString().toStdString();
    EXPECT_EQ(front->size(), 1);
    EXPECT_EQ(back->size(), 1);
}

TEST_F(CBLookupEmulatorTest, AResultFetchesItsDetailsFromTheDatabase)
{
    // Each pair holds the type a row is found with and the query type its detail search must have:
    // a row of type 7 asks with 8, one of type 26 with 5.
    const std::pair<int, int> cases[] = {{7, 8}, {26, 5}};
    for (const auto& [resultType, fetchType] : cases) {
        SCOPED_TRACE(resultType);
        // Clears what the previous pair left behind. Otherwise the second turn would find two
        // requests to details.php where one is expected.
        ASSERT_TRUE(s_emulator->reset());
        CBSearchResult::Results results = CBSearchResultMusic::searchResultsFromXML(
            "<musicinfo><match><album_id>4711</album_id><disc_id>88</disc_id><title>Blue Hour</title></match></musicinfo>",
            resultType, nullptr);
        ASSERT_EQ(results.size(), 1u);
        CBSearchResult& result = *results.front();
        // Looks at the search the row would use before anything is sent. The album and disc
        // identifiers must be those of the parsed match, 4711 and 88.
        auto* search = dynamic_cast<CBSearchMusic*>(result.fetchResultSearch());
        ASSERT_TRUE(search);
        EXPECT_EQ(search->queryType(), fetchType);
        EXPECT_EQ(search->tavAlbumID(), "4711");
        EXPECT_EQ(search->tavDiscID(), "88");
        EXPECT_EQ(search->language(), "en");

        result.fetchResult();
        QEventLoop loop;
        // No listener is set here, so the loop watches the result's own isLoaded flag.
        for (int turn = 0; turn < 2000 && !result.isLoaded; ++turn)
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        ASSERT_TRUE(result.isLoaded);
        EXPECT_TRUE(result.retrieved);
        // Compared with the fixture after its address was put in, because that is the text the
        // emulator serves.
        EXPECT_EQ(result.detailXML(), emulatorFixture("details_4711.xml"));
        const auto requests = s_emulator->requestsTo(QStringLiteral("details.php"));
        ASSERT_TRUE(requests) << s_emulator->errorString().toStdString();
        ASSERT_EQ(requests->size(), 1);
        const QJsonObject named = requests->first().value(QLatin1String("named")).toObject();
        EXPECT_EQ(named.value(QLatin1String("tavAlbumID")).toString(), "4711");
        EXPECT_EQ(named.value(QLatin1String("language")).toString(), "en");
    }
}

TEST_F(CBLookupEmulatorTest, ABlockingDownloadWorksFromAWorkerThread)
{
    const QString front = s_emulator->url(QStringLiteral("/images/front.jpg")).toString();
    const QString page = s_emulator->url(QStringLiteral("/images/not-a-cover.jpg")).toString();
    CBSearchResultMusic result;
    QString kept;
    // Starts with a text so that the empty string expected at the end must come from the second
    // download, and not from a variable nobody wrote to.
    QString refused = QStringLiteral("unset");
    std::thread worker([&] {
        kept = result.downloadRemoteCover(front, QStringLiteral("Downloading front cover..."));
        refused = result.downloadRemoteCover(page, QStringLiteral("Downloading back cover..."));
    });
    // The main thread runs no event loop while it waits here, so the downloads must finish without
    // its help. Both strings are written by the worker and may be read only after the join.
    worker.join();
    ASSERT_FALSE(kept.isEmpty());
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), lookupFixture("images/front.jpg"));
    file.remove();
    EXPECT_TRUE(refused.isEmpty());
}

TEST_F(CBLookupEmulatorTest, AFailedRowRetriesItsSearch)
{
    CBSearchMusic search;
    search.setQueryType(7);
    search.setBarcode(QStringLiteral("5012345678900"));
    CBTestSearchListener listener;
    search.setDelegate(&listener);
    CBSearchResultMusic row;
    row.setTheSearch(&search);
    // The row has no request data of its own: it starts the search handed to it above, whose
    // delegate then hears the end. The title must change at once, before any event is handled.
    row.retrySearch();
    EXPECT_EQ(row.title(), "Retrying...");
    QEventLoop loop;
    for (int turn = 0; turn < 2000 && listener.codes.isEmpty(); ++turn)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(listener.codes, QList<int>({0}));
    const auto requests = s_emulator->requestsTo(QStringLiteral("search.php"));
    ASSERT_TRUE(requests) << s_emulator->errorString().toStdString();
    EXPECT_EQ(requests->size(), 1);
}

// ---- Instant search ----

namespace {

// A product's suggestion: its name and identifier.
class CBEmulatorSuggestion final : public CBInstantSearchResult
{
public:
    void loadFromJSONDictionary(const QJsonObject& suggestion) override
    {
        // A missing key or a value that is not a JSON string gives an empty string, so an
        // identifier sent as a number would come out empty.
        setConnectName(suggestion.value(QLatin1String("name")).toString());
        setBPID(suggestion.value(QLatin1String("id")).toString());
    }
    QString getResultString() const override { return connectName(); }
};

// A product's instant search, asking the emulator's suggestion endpoint.
class CBEmulatorInstantSearch final : public CBInstantSearch
{
public:
    explicit CBEmulatorInstantSearch(QUrl endpoint) : m_endpoint(std::move(endpoint)) {}
    QString getInstantSearchURL() const override { return m_endpoint.toString(); }
    // The rows must be of a type derived from CBInstantSearchResult, since the test below casts
    // them by reference, and a failed cast of that kind throws.
    std::unique_ptr<CBSearchResult> createNewResult() const override { return std::make_unique<CBEmulatorSuggestion>(); }

private:
    QUrl m_endpoint;
};

} // namespace

// The typed text arrives as typed; the suggestions come in order; a top-level array gives none
// and is still a finished run; a connection refused is a failure without an alert.
TEST_F(CBLookupEmulatorTest, AnInstantSearchRunsAgainstTheSuggestionEndpoint)
{
    // Runs one search to its end and returns its first code, or -1 if none came within the limit,
    // so that silence differs from a reported failure.
    const auto run = [](CBInstantSearch& search) {
        CBTestSearchListener listener;
        search.setDelegate(&listener);
        search.startSearching();
        QEventLoop loop;
        for (int turn = 0; turn < 2000 && listener.codes.isEmpty(); ++turn)
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        // The listener dies with this call while the search lives on and may be run again, so the
        // search must let go of it first.
        search.setDelegate(nullptr);
        return listener.codes.value(0, -1);
    };
    // Joins name and identifier, as in "Blue Hour/4711", so one list comparison checks both values
    // and their order.
    const auto names = [](const CBSearch::Results& results) {
        QStringList out;
        for (const auto& result : results)
            out.append(dynamic_cast<CBInstantSearchResult&>(*result).getResultString() + u'/'
                       + dynamic_cast<CBInstantSearchResult&>(*result).BPID());
        return out;
    };

    CBEmulatorInstantSearch search(s_emulator->url(QStringLiteral("/suggest.php")));
    // The accent, the spaces and the ampersand all need encoding in a query; a bare ampersand
    // would end the value after "Café ".
    search.setSearchString(QStringLiteral("Café & Co"));
    EXPECT_EQ(run(search), int(CBSearchReturnCodeSuccess));
    EXPECT_EQ(names(search.searchResultsFromXML(search.resultXML())),
              QStringList({"Blue Hour/4711", "Blue Hour (Reissue)/4712", "Blue Hour & Other Songs/4713"}));
    const auto requests = s_emulator->requestsTo(QStringLiteral("suggest.php"));
    ASSERT_TRUE(requests) << s_emulator->errorString().toStdString();
    ASSERT_EQ(requests->size(), 1);
    EXPECT_EQ(requests->first().value(QLatin1String("query")).toObject().value(QLatin1String("query")).toString(),
              "Café & Co");

    ASSERT_TRUE(s_emulator->armReply(QStringLiteral("suggest.php"), {{"fixture", "instant_array.json"}, {"encoded", false}}));
    EXPECT_EQ(run(search), int(CBSearchReturnCodeSuccess));
    EXPECT_TRUE(search.searchResultsFromXML(search.resultXML()).isEmpty());

    // Nothing listens there: a failure, and no alert for the person typing.
    QTcpServer gone;
    // Port 0 lets the system pick a free port. Its number is read before closing, because a closed
    // server reports 0.
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
    const quint16 port = gone.serverPort();
    gone.close();
    // The count is taken before the run and compared after it, so waits recorded earlier do not
    // matter.
    const qsizetype waitsBefore = CBModalRunner::shared().waits().size();
    CBEmulatorInstantSearch nowhere(QUrl(QStringLiteral("http://127.0.0.1:%1/suggest.php").arg(port)));
    nowhere.setSearchString(QStringLiteral("blue"));
    EXPECT_EQ(run(nowhere), int(CBSearchReturnCodeFailed));
    EXPECT_EQ(CBModalRunner::shared().waits().size(), waitsBefore);
}
