// Results of the online lookup: search and details replies read into result trees, the album
// already in the collection drawn in blue, the details of a CD known only by its table of
// contents, the cover downloads one after another (an error page is no cover), and archives.

#include "CBDebugLogCatcher.h"
#include "CBResultsTestSupport.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBItem.h"

#include "foundation/CBPreferenceKeys.h"
#include "lookup/CBImageKeyword.h"
#include "lookup/CBImageParam.h"
#include "lookup/CBSearchMusic.h"
#include "lookup/CBSearchResultMusic.h"
#include "platform/CBKeyedArchive.h"
#include "platform/CBUserDefaults.h"

#include <QColor>
#include <QCoreApplication>
#include <QEventLoop>
#include <QUrl>
#include <libxml/parser.h>

namespace {

using OwnedResults = CBSearchResult::Results;

QString detail(const CBSearchResult& result, const char* key)
{
    const QVariant value = result.resultDetails().value(QLatin1String(key));
    return value.isValid() ? value.toString() : QStringLiteral("<none>");
}

// Counts the ends instead of noting just that one came, so an end told twice is caught. The steps
// keep their order; the fractional progress is ignored.
class Progress final : public CBSearchResultProgressDelegate
{
public:
    void didFinishDownloading(CBSearchResult*) override { ++finished; }
    void setOneItemValue(const QString& text) override { steps.append(text); }
    void setOneItemProgress(double) override {}
    int finished = 0;
    QStringList steps;
};

// Turns the event loop until the result's downloads are over (or nothing is left to turn).
void waitForDownloads(const Progress& progress)
{
    // The limit of 100 turns makes an end that never comes fail the caller's check on finished
    // instead of hanging the run. Events are processed without waiting for new ones, so idle turns
    // pass quickly.
    for (int turn = 0; turn < 100 && progress.finished == 0; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

class CBSearchResultTest : public CBResultsFixture
{
};

TEST_F(CBSearchResultTest, ASearchReplyGivesOneResultPerMatchTheKnownAlbumInBlue)
{
    const OwnedResults results = CBSearchResultMusic::searchResultsFromXML(lookupFixture("results-search-three.xml"), 7, nullptr);
    // Has to stop the test: the loop below runs over the results but indexes the three rows with
    // the same counter.
    ASSERT_EQ(results.size(), 3u);

    struct Row
    {
        const char* title;
        const char* artist;
        const char* barcode;
        const char* albumID;
        const char* discID;
        const char* coverStatus;
        const char* catNumber;
        // Decides both existsInDatabase and the colour: blue for the one album the collection
        // holds, black for the other two.
        bool inCollection;
    };
    const Row rows[] = {
        {"Kind of Blue", "Miles Davis", "074646393524", "A-1959", "D-1959-1", "F+B", "CK 64935", false},
        {"Giant Steps", "John Coltrane", "081227970525", "A-1960", "D-1960-1", "F", "SD 1311", true},
        // No "cover" or "covers" element: the status is still "-".
        {"Waltz for Debby", "Bill Evans", "<none>", "A-1961", "<none>", "-", "<none>", false},
    };
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(rows[i].title);
        // The cast to a reference throws when a result has another class, so a wrong type cannot
        // slip through as a null pointer.
        const auto& result = dynamic_cast<const CBSearchResultMusic&>(*results[i]);
        EXPECT_EQ(detail(result, "title"), rows[i].title);
        EXPECT_EQ(detail(result, "artist"), rows[i].artist);
        EXPECT_EQ(detail(result, "barcode"), rows[i].barcode);
        EXPECT_EQ(detail(result, "tavAlbumID"), rows[i].albumID);
        EXPECT_EQ(detail(result, "tavDiscID"), rows[i].discID);
        EXPECT_EQ(detail(result, "coverstatus"), rows[i].coverStatus);
        EXPECT_EQ(detail(result, "catnumber"), rows[i].catNumber);
        // The accessor and the "tavAlbumID" detail must agree.
        EXPECT_EQ(result.tavID(), rows[i].albumID);
        EXPECT_EQ(result.existsInDatabase, rows[i].inCollection);
        EXPECT_EQ(result.textColor(), rows[i].inCollection ? QColor(Qt::blue) : QColor(Qt::black));
        EXPECT_EQ(result.queryType(), 7);
        // A match is a row without children whose own details have not been fetched yet, hence a
        // leaf that is not loaded.
        EXPECT_TRUE(result.isLeaf);
        EXPECT_FALSE(result.hasChildren);
        EXPECT_FALSE(result.isLoaded);
    }
}

// What each kind of reply gives, by the query type it answers.
TEST_F(CBSearchResultTest, RepliesBecomeResultsByQueryType)
{
    const QByteArray details = lookupFixture("results-details.xml");
    struct Case
    {
        const char* name;
        QByteArray reply;
        int queryType;
        // A count of 0 ends the case after the size check, so the remaining columns of such a row
        // are not looked at.
        int count;
        const char* title;
        bool holdsReply; // the reply became the result's details
        bool loaded;
        // True for the "No match found" row, which is a message and no album, so there is nothing
        // in it to tick.
        bool hideCheckBox;
    };
    const Case cases[] = {
        {"no match", lookupFixture("results-search-none.xml"), 7, 1, "No match found", false, true, true},
        {"no match, other search", lookupFixture("results-search-none.xml"), 26, 1, "No match found", false, true, true},
        // The server answered a search with one album's details: one loaded leaf.
        {"details to a search", details, 7, 1, "Kind of Blue", true, true, false},
        // Type 5 reads the match of the details; type 8 keeps the whole reply as details.
        {"details, type 5", details, 5, 1, "Kind of Blue", false, false, false},
        {"details, type 8", details, 8, 1, "<none>", true, true, false},
        {"update, type 6", details, 6, 1, "<none>", true, true, false},
        {"type 43 has no results", details, 43, 0, "", false, false, false},
        {"not XML", "<musicinfo><match>", 7, 0, "", false, false, false},
        {"details without a match", "<musicinfo><musiclist><music/></musiclist></musicinfo>", 5, 0, "", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OwnedResults results = CBSearchResultMusic::searchResultsFromXML(c.reply, c.queryType, nullptr);
        ASSERT_EQ(int(results.size()), c.count);
        // front() on an empty list would be undefined.
        if (!c.count)
            continue;
        const CBSearchResult& result = *results.front();
        EXPECT_EQ(detail(result, "title"), c.title);
        // Both sides are truths: where the reply is not held, detailXML must be something other
        // than the reply.
        EXPECT_EQ(result.detailXML() == c.reply, c.holdsReply);
        EXPECT_EQ(result.retrieved, c.holdsReply);
        EXPECT_EQ(result.isLoaded, c.loaded);
        EXPECT_EQ(result.shouldHideCheckBox, c.hideCheckBox);
        // Results read from a type 5 reply carry type 26, while the others keep the type that was
        // asked: 7 stays 7 and 8 stays 8. The message row is left out because its type is not
        // settled here.
        if (!c.hideCheckBox)
            EXPECT_EQ(result.queryType(), c.queryType == 5 ? 26 : c.queryType);
    }
}

TEST_F(CBSearchResultTest, CoverStatusFollowsTheCoversText)
{
    // The comparison is case-sensitive, so "FRONT" falls to "-" like an empty or unknown word.
    // "default" is passed through as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"", "-"}, {"front", "F"}, {"back", "B"}, {"both", "F+B"}, {"default", "default"}, {"FRONT", "-"}, {"none", "-"}};
    for (const auto& [covers, status] : cases) {
        CBSearchResultMusic result;
        result.details().insert(QStringLiteral("covers"), QLatin1String(covers));
        // The argument is an invalid QVariant, so the status can come only from the "covers"
        // detail inserted above.
        result.performSelector(QStringLiteral("parseCover:"), {QVariant()});
        EXPECT_EQ(detail(result, "coverstatus"), status) << covers;
    }
}

TEST_F(CBSearchResultTest, ACDKnownByItsTOCGetsADetailsDocumentOnce)
{
    CBSearchResultMusic result;
    // Four numbers describe three tracks: each is the start of a track in CD frames, and the last
    // is the end of the disc.
    result.setTOC(QStringLiteral("150 20000 40000 60000"));
    // With a TOC set, the text given here is dropped and a document is built from the TOC, which
    // is then emptied. The TOC must therefore be set before this call.
    result.setDetailXML("ignored");
    EXPECT_TRUE(result.TOC().isEmpty());
    const QByteArray xml = result.detailXML();
    // Checks the fixed head of the document letter by letter, up to where the tracks begin; the
    // tracks are read as XML below.
    ASSERT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><musicinfo><musiclist><music><script>details</script>"
                               "<match></match><nrtracks>3</nrtracks><details><detail type='disc'>"
                               "<toc>150 20000 40000 60000</toc><nrtracks>3</nrtracks><details>"))
        << xml.toStdString();
    // The document is freed by libxml2's own function on every way out of the test.
    // XML_PARSE_NONET keeps the parser from loading anything over the network.
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> document(xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET),
                                                          xmlFreeDoc);
    ASSERT_TRUE(document);
    QStringList tracks;
    // libxml2 lets a document stand in for a node because both structures begin with the same
    // fields, so the path starts at the document.
    for (xmlNode* track : CBItem::nodesForXPath(reinterpret_cast<xmlNode*>(document.get()),
                                                QStringLiteral("musicinfo/musiclist/music/details/detail/details/detail")))
        tracks.append(CBItem::lastStringForXPath(track, QStringLiteral("position")) + u':'
                      + CBItem::lastStringForXPath(track, QStringLiteral("lengthsecs")));
    // A CD plays 75 frames a second and fractions are cut: (20000 - 150) / 75 = 264.67 gives 264,
    // and 20000 / 75 = 266.67 gives 266 for the other two tracks.
    EXPECT_EQ(tracks, QStringList({"1:264", "2:266", "3:266"}));

    // The TOC is gone: the next details are kept as given.
    result.setDetailXML("<musicinfo/>");
    EXPECT_EQ(result.detailXML(), "<musicinfo/>");
}

TEST_F(CBSearchResultTest, AResultHandsTheImageSearchItsKeywordsAndParameters)
{
    const OwnedResults results = CBSearchResultMusic::searchResultsFromXML(lookupFixture("results-search-three.xml"), 7, nullptr);
    ASSERT_FALSE(results.empty());
    QStringList keywords;
    // The suffix " (off)" would mark a keyword that is not ticked at first, so the expected list
    // also says that all three start ticked.
    for (const CBImageKeyword& keyword : CBImageKeyword::keywordsFromValue(results[0]->getImageKeywords()))
        keywords.append(keyword.KeywordType() + u'=' + keyword.KeywordValue() + (keyword.DefaultChecked() ? "" : " (off)"));
    EXPECT_EQ(keywords, QStringList({"artist=Miles Davis", "title=Kind of Blue", "barcode=074646393524"}));
    QStringList params;
    for (const CBImageParam& param : CBImageParam::paramsFromValue(results[0]->getImageParams()))
        params.append(param.ParamName() + u'=' + param.ParamValue());
    // The order is part of the check. The disc's ID comes before the album's, and the title before
    // the artist, the reverse of the keywords above.
    EXPECT_EQ(params, QStringList({"tavdiscid=D-1959-1", "tavalbumid=A-1959", "title=Kind of Blue", "artist=Miles Davis"}));
    // A chosen cover is never reported for a result: asking one is a programming error.
    try {
        results[0]->getNotificationParams();
        ADD_FAILURE() << "no exception";
    } catch (const CBException& e) {
        // The exception is known by its name and by the method named in its reason, so some other
        // CBException would fail here.
        EXPECT_EQ(e.name(), QStringLiteral("AbstractMethod"));
        EXPECT_TRUE(e.reason().contains(QStringLiteral("getNotificationParams")));
    }
}

// The covers come one after another; a kind whose answer is an error page or no picture is
// logged, not kept, and the next kind is still fetched; the end is told once.
TEST_F(CBSearchResultTest, CoversAreKeptOnlyWhenAPictureCame)
{
    using Reply = CBResultDownloads::Reply;
    const QString front = QStringLiteral("http://127.0.0.1/images/A-1959-front.jpg");
    const QString back = QStringLiteral("http://127.0.0.1/images/A-1959-back.jpg");
    const QByteArray picture = pictureBytes();
    const QByteArray html = "<html><body>Not Found</body></html>";
    struct Case
    {
        const char* name;
        Reply front;
        Reply back;
        bool frontKept;
        bool backKept;
        QStringList errors;
    };
    // Each reply is its body, its HTTP status and a flag set only for the transfer that was cut
    // off. A picture with status 404 is refused just as a page with status 200 is, so both status
    // and content count. In the log, type 1 is the front cover and type 2 the back.
    const Case cases[] = {
        {"both pictures", {picture, 200, false}, {picture, 200, false}, true, true, {}},
        {"back cover 404", {picture, 200, false}, {picture, 404, false}, true, false, {"Error saving cover type: 2"}},
        {"front cover is an HTML page", {html, 200, false}, {picture, 200, false}, false, true, {"Error saving cover type: 1"}},
        {"front cover server error", {html, 500, false}, {picture, 200, false}, false, true, {"Error saving cover type: 1"}},
        {"back cut off", {picture, 200, false}, {picture.left(20), 200, true}, true, false, {"Error saving cover type: 2"}},
        {"neither", {QByteArray(), 200, false}, {html, 404, false}, false, false,
         {"Error saving cover type: 1", "Error saving cover type: 2"}},
    };
    CBUserDefaults::standardUserDefaults().setObject(1, kSearchPreferencesDownloadFrontCover);
    CBUserDefaults::standardUserDefaults().setObject(1, kSearchPreferencesDownloadBackCover);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log, the downloads and the result are made anew for each case, so the counts below
        // belong to that case alone.
        CBDebugLogCatcher log;
        CBScriptedDownloads downloads;
        downloads.replies = {{front, c.front}, {back, c.back}};
        CBSearchResultMusic result;
        result.setDetailXML(lookupFixture("results-details.xml"));
        Progress progress;
        result.setProgressDelegate(&progress);
        result.fetchCovers(false, nullptr);
        // The end must come from the event loop and not from within fetchCovers, so the caller can
        // finish its own work first.
        EXPECT_EQ(progress.finished, 0) << "told inside the call";
        waitForDownloads(progress);
        // One more turn after the end, so that a second end still waiting in the queue would be
        // counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(progress.finished, 1);
        // Front before back, and both in every case: a front cover that fails does not stop the
        // back cover from being asked for.
        EXPECT_EQ(downloads.requested, QStringList({front, back}));
        EXPECT_EQ(!result.localImage(CBSearchResult::kFrontCover).isEmpty(), c.frontKept);
        EXPECT_EQ(!result.localImage(CBSearchResult::kBackCover).isEmpty(), c.backKept);
        if (c.frontKept) {
            QFile kept(result.localImage(CBSearchResult::kFrontCover));
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), picture);
        }
        // One source file for each cover kept: 2 for both pictures, 1 when one failed, 0 for
        // neither.
        EXPECT_EQ(result.searchResultSource().coverFiles.size(), int(c.frontKept) + int(c.backKept));
        const QString text = log.text();
        for (const QString& error : c.errors)
            EXPECT_TRUE(text.contains(error)) << error.toStdString();
        // Counting the lines as well catches an error that was logged but not expected, which the
        // search for each expected text would miss.
        EXPECT_EQ(int(text.count(QStringLiteral("Error saving cover type"))), int(c.errors.size()));
        // The covers are real files that the test has to clear away, whichever of the two were
        // kept.
        for (const auto& kind : {CBSearchResult::kFrontCover, CBSearchResult::kBackCover})
            if (!result.localImage(kind).isEmpty())
                QFile::remove(result.localImage(kind));
    }
}

TEST_F(CBSearchResultTest, WithoutImagesOrDetailsTheEndIsToldAtOnceAndOnlyWhenAsynchronous)
{
    CBScriptedDownloads downloads;
    CBUserDefaults::standardUserDefaults().setObject(1, kSearchPreferencesDownloadFrontCover);
    CBUserDefaults::standardUserDefaults().setObject(1, kSearchPreferencesDownloadBackCover);
    // Three ways to have nothing to download although both switches are on: details without a
    // cover element, no details, and details that cannot be parsed.
    const std::pair<const char*, QByteArray> cases[] = {
        {"no image address", "<musicinfo><musiclist><music><title>x</title></music></musiclist></musicinfo>"},
        {"no details", QByteArray()},
        {"details that are no XML", "<musicinfo>"},
    };
    for (const auto& [name, xml] : cases) {
        SCOPED_TRACE(name);
        for (bool synchronous : {false, true}) {
            CBSearchResultMusic result;
            result.setDetailXML(xml);
            Progress progress;
            result.setProgressDelegate(&progress);
            result.fetchCovers(synchronous, nullptr);
            // The end may be waiting in the queue, so the loop is turned before counting. The
            // blocking call must still show 0 afterwards, because its caller learns of the end by
            // the return.
            QCoreApplication::processEvents();
            EXPECT_EQ(progress.finished, synchronous ? 0 : 1);
        }
    }
    EXPECT_TRUE(downloads.requested.isEmpty());
}

// The answer an add asks twice is kept from the parse the covers' fetch makes; whatever the
// details were before, it is the one for the details the result holds now.
TEST_F(CBSearchResultTest, WhetherTheDetailsHoldTheAlbumFollowsTheDetails)
{
    CBScriptedDownloads downloads;
    // With both covers off, fetchCovers still parses the details but downloads nothing, which is
    // the part this test is after. The empty request list at the end confirms it.
    CBUserDefaults::standardUserDefaults().setObject(0, kSearchPreferencesDownloadFrontCover);
    CBUserDefaults::standardUserDefaults().setObject(0, kSearchPreferencesDownloadBackCover);
    // A music element is enough, even an empty one, while an empty musiclist is not. The answers
    // begin true, false, true, false, so one kept over from the case before would be wrong.
    const std::tuple<const char*, QByteArray, bool> cases[] = {
        {"the album", lookupFixture("results-details.xml"), true},
        {"no album", "<musicinfo><musiclist/></musicinfo>", false},
        {"a bare album", "<musicinfo><musiclist><music/></musiclist></musicinfo>", true},
        {"no XML", "<musicinfo>", false},
        {"nothing", QByteArray(), false},
    };
    // Lives across all cases, unlike the result inside the loop, to show that new details drop the
    // answer kept for the old ones.
    CBSearchResultMusic reused;
    for (const auto& [name, xml, holds] : cases) {
        SCOPED_TRACE(name);
        // Asks once with no fetch before it and once after a fetch, so the answer is checked both
        // when it has to be worked out and when a parse has already been made.
        for (bool fetchFirst : {false, true}) {
            CBSearchResultMusic result;
            result.setDetailXML(xml);
            if (fetchFirst)
                result.fetchCovers(true, nullptr);
            EXPECT_EQ(result.hasItemDetails(), holds);
            // Fetching again after the question must not change the answer.
            result.fetchCovers(true, nullptr);
            EXPECT_EQ(result.hasItemDetails(), holds);
        }
        // One result given each details in turn, asked in between.
        reused.setDetailXML(xml);
        EXPECT_EQ(reused.hasItemDetails(), holds);
        reused.fetchCovers(true, nullptr);
        EXPECT_EQ(reused.hasItemDetails(), holds);
    }
    EXPECT_TRUE(downloads.requested.isEmpty());
}

TEST_F(CBSearchResultTest, TheAddingRunFetchesTheCoversOfAResultWithDetails)
{
    CBUserDefaults::standardUserDefaults().setObject(1, kSearchPreferencesDownloadFrontCover);
    CBUserDefaults::standardUserDefaults().setObject(0, kSearchPreferencesDownloadBackCover);
    CBScriptedDownloads downloads;
    downloads.replies = {{QStringLiteral("http://127.0.0.1/images/A-1959-front.jpg"), {pictureBytes(), 200, false}}};
    CBSearchResultMusic result;
    result.setDetailXML(lookupFixture("results-details.xml"));
    Progress progress;
    result.setProgressDelegate(&progress);
    // The details are already there, so this goes on to the covers. The end comes through the
    // event loop, as with fetchCovers(false, ...), and has to be waited for.
    result.fetchResultWithDelegates();
    waitForDownloads(progress);
    EXPECT_EQ(progress.finished, 1);
    // No step for the back cover, because its switch is off.
    EXPECT_EQ(progress.steps, QStringList({"Downloading front cover..."}));
    ASSERT_FALSE(result.localImage(CBSearchResult::kFrontCover).isEmpty());
    QFile::remove(result.localImage(CBSearchResult::kFrontCover));
}

TEST_F(CBSearchResultTest, TheBlockingFetchKeepsPicturesOnlyAndTellsNoEnd)
{
    CBUserDefaults::standardUserDefaults().setObject(1, kSearchPreferencesDownloadFrontCover);
    CBUserDefaults::standardUserDefaults().setObject(1, kSearchPreferencesDownloadBackCover);
    CBScriptedDownloads downloads;
    // The back cover is answered with an error page, to see that the blocking way refuses it as
    // the other way does.
    downloads.replies = {{QStringLiteral("http://127.0.0.1/images/A-1959-front.jpg"), {pictureBytes(), 200, false}},
                         {QStringLiteral("http://127.0.0.1/images/A-1959-back.jpg"), {"<html/>", 404, false}}};
    CBSearchResultMusic result;
    result.setDetailXML(lookupFixture("results-details.xml"));
    Progress progress;
    result.setProgressDelegate(&progress);
    result.fetchCovers(true, nullptr);
    EXPECT_FALSE(result.localImage(CBSearchResult::kFrontCover).isEmpty());
    EXPECT_TRUE(result.localImage(CBSearchResult::kBackCover).isEmpty());
    // A step is told when a download begins, so the back cover appears here although nothing was
    // kept of it.
    EXPECT_EQ(progress.steps, QStringList({"Downloading front cover...", "Downloading back cover..."}));
    // Gives an end that was wrongly queued the chance to arrive before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(progress.finished, 0);
    QFile::remove(result.localImage(CBSearchResult::kFrontCover));
}

TEST_F(CBSearchResultTest, TheBackCoverFollowsItsSwitch)
{
    CBScriptedDownloads downloads;
    CBUserDefaults::standardUserDefaults().setObject(1, kSearchPreferencesDownloadFrontCover);
    CBUserDefaults::standardUserDefaults().setObject(0, kSearchPreferencesDownloadBackCover);
    CBSearchResultMusic result;
    result.setDetailXML(lookupFixture("results-details.xml"));
    result.fetchCovers(true, nullptr);
    // No reply is scripted, since only the request matters: the details name a back cover too, but
    // it must not be asked for.
    EXPECT_EQ(downloads.requested, QStringList({"http://127.0.0.1/images/A-1959-front.jpg"}));
}

TEST_F(CBSearchResultTest, AChosenCoverBecomesTheFrontCoverOfTheDetails)
{
    // The first details already have a coverfront element and the second have none, so both
    // replacing and inserting are covered.
    const std::pair<const char*, QByteArray> cases[] = {
        {"replaces the address", lookupFixture("results-details.xml")},
        {"inserted first", "<musicinfo><musiclist><music><title>x</title></music></musiclist></musicinfo>"},
    };
    for (const auto& [name, xml] : cases) {
        SCOPED_TRACE(name);
        CBSearchResultMusic result;
        result.setDetailXML(xml);
        // The path holds a space and an ampersand to test the encoding: they become %20 and %26 in
        // the file address. The file itself need not exist for this.
        result.setNewFrontCover(QStringLiteral("/tmp/my covers/a&b.jpg"));
        std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> document(
            xmlReadMemory(result.detailXML().constData(), int(result.detailXML().size()), nullptr, "UTF-8", XML_PARSE_NONET), xmlFreeDoc);
        ASSERT_TRUE(document);
        xmlNode* music = CBItem::lastNodeForXPath(reinterpret_cast<xmlNode*>(document.get()), QStringLiteral("musicinfo/musiclist/music"));
        ASSERT_TRUE(music);
        // Exactly one element: the old address is replaced, not joined by a second one.
        EXPECT_EQ(CBItem::nodesForXPath(music, QStringLiteral("coverfront")).size(), 1);
        EXPECT_EQ(CBItem::lastStringForXPath(music, QStringLiteral("coverfront")), "file:///tmp/my%20covers/a%26b.jpg");
        // The rest of the album must survive the change, so the title is still the one each
        // document came with.
        EXPECT_EQ(CBItem::lastStringForXPath(music, QStringLiteral("title")), result.detailXML().contains("Kind of Blue") ? "Kind of Blue" : "x");
    }
    CBSearchResultMusic broken;
    // Details that cannot be parsed have no place for the cover and are left exactly as they were.
    broken.setDetailXML("<musicinfo>");
    broken.setNewFrontCover(QStringLiteral("/tmp/x.jpg"));
    EXPECT_EQ(broken.detailXML(), "<musicinfo>");
}

// The cover chosen in the image search is the details' front cover as a file address: the add
// takes that file. Any other address that is no web address came from the server and is opened
// by nobody (a local path could name a device or a pipe that never ends).
TEST_F(CBSearchResultTest, OnlyTheChosenCoverIsReadFromAFileAndOnlyWebAddressesAreFetched)
{
    CBUserDefaults::standardUserDefaults().setObject(1, kSearchPreferencesDownloadFrontCover);
    CBUserDefaults::standardUserDefaults().setObject(0, kSearchPreferencesDownloadBackCover);
    QImage chosenImage(12, 9, QImage::Format_RGB32);
    chosenImage.fill(Qt::darkRed);
    // The name needs encoding in a file address, so the fetch has to decode it again to find the
    // file.
    const QString chosen = folder.filePath(QStringLiteral("chosen cover&1.png"));
    ASSERT_TRUE(chosenImage.save(chosen, "PNG"));
    QFile chosenFile(chosen);
    ASSERT_TRUE(chosenFile.open(QIODevice::ReadOnly));
    const QByteArray chosenBytes = chosenFile.readAll();
    // A real picture that can be read, so when it is not kept below, the reason is the kind of
    // address and not a missing or broken file.
    const QString other = folder.filePath(QStringLiteral("other.png"));
    ASSERT_TRUE(chosenImage.save(other, "PNG"));
    const QString web = QStringLiteral("http://127.0.0.1/images/A-1959-front.jpg");
    const QString fileAddress = QString::fromLatin1(QUrl::fromLocalFile(other).toEncoded());

    // Builds details with the given front cover address. The address is escaped so that an
    // ampersand in it cannot break the XML.
    const auto detailsWithFront = [](const QString& address) {
        return QStringLiteral("<musicinfo><musiclist><music><title>x</title><coverfront>%1</coverfront>"
                              "</music></musiclist></musicinfo>")
            .arg(address.toHtmlEscaped())
            .toUtf8();
    };
    struct Case
    {
        const char* name;
        QByteArray details;
        QString chosen;        // given to setNewFrontCover, when not empty
        QStringList requested; // what reaches the network
        QByteArray kept;       // the front cover's bytes; empty when none is kept
    };
    // The fixture's details name a web address, but a chosen cover takes its place, so nothing is
    // requested even when the chosen file has gone. Only the first case may reach the network.
    const Case cases[] = {
        {"the reply's web address", detailsWithFront(web), QString(), {web}, pictureBytes()},
        {"the cover chosen in the image search", lookupFixture("results-details.xml"), chosen, {}, chosenBytes},
        {"a chosen cover that has gone", lookupFixture("results-details.xml"), folder.filePath(QStringLiteral("gone.png")), {}, {}},
        {"a local file named by the reply", detailsWithFront(fileAddress), QString(), {}, {}},
        {"a bare path named by the reply", detailsWithFront(other), QString(), {}, {}},
        {"another scheme", detailsWithFront(QStringLiteral("ftp://127.0.0.1/front.jpg")), QString(), {}, {}},
    };
    for (const Case& c : cases) {
        // Both ways of fetching must follow the same rules about addresses.
        for (bool synchronous : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (synchronous ? ", blocking" : ", one after another"));
            CBScriptedDownloads downloads;
            downloads.replies = {{web, {pictureBytes(), 200, false}}};
            CBSearchResultMusic result;
            result.setDetailXML(c.details);
            if (!c.chosen.isEmpty()) {
                // The result starts with the chosen file as its local image. The fetch must
                // replace that entry, and must empty it when the file has gone, as the check on
                // front below shows.
                result.setLocalImage(CBSearchResult::kFrontCover, c.chosen);
                result.setNewFrontCover(c.chosen);
            }
            Progress progress;
            result.setProgressDelegate(&progress);
            result.fetchCovers(synchronous, nullptr);
            // Only the fetch that is not blocking tells an end; waiting for one after the blocking
            // call would just use up the turns.
            if (!synchronous) {
                waitForDownloads(progress);
                EXPECT_EQ(progress.finished, 1);
            }
            EXPECT_EQ(downloads.requested, c.requested);
            const QString front = result.localImage(CBSearchResult::kFrontCover);
            // A case without expected bytes must leave no path at all, not a path to an empty
            // file.
            EXPECT_EQ(front.isEmpty(), c.kept.isEmpty());
            if (!front.isEmpty()) {
                // A copy of its own: the add removes the file it stored.
                EXPECT_NE(front, c.chosen);
                QFile kept(front);
                ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
                EXPECT_EQ(kept.readAll(), c.kept);
                QFile::remove(front);
            }
            // Checked after the copy has been removed: the user's own file must still be there.
            EXPECT_TRUE(QFile::exists(chosen));
        }
    }
}

TEST_F(CBSearchResultTest, TheTreeTicksAndFilters)
{
    CBSearchResultMusic parent;
    parent.setIsChecked(true);
    OwnedResults children = CBSearchResultMusic::searchResultsFromXML(lookupFixture("results-search-three.xml"), 7, nullptr);
    for (auto& child : children)
        child->setIsChecked(true);
    // The parent takes over the children and becomes their parent; the list itself is empty of use
    // afterwards, so the rows are reached through the parent from here on.
    parent.setChildren(std::move(children));
    ASSERT_EQ(parent.filteredCount(), 3);
    EXPECT_EQ(parent.resultAtIndex(1)->parent(), &parent);
    // An index one past the end gives null instead of failing.
    EXPECT_EQ(parent.resultAtIndex(3), nullptr);

    // The filter is a list of pointers to rows the parent already owns. It narrows what is shown,
    // from 3 to 1, while the full list keeps all 3.
    parent.setChildrenWithFiltered({parent.resultAtIndex(2)}, false);
    EXPECT_EQ(parent.filteredCount(), 1);
    EXPECT_EQ(parent.preFilterchildren().size(), 3);

    parent.clearSelection();
    EXPECT_FALSE(parent.isChecked());
    // Goes through the unfiltered list, because two of the three rows are hidden by now and must
    // lose their ticks as well.
    for (CBSearchResult* child : parent.preFilterchildren())
        EXPECT_FALSE(child->isChecked());
}

TEST_F(CBSearchResultTest, ArchivesRoundTrip)
{
    OwnedResults results = CBSearchResultMusic::searchResultsFromXML(lookupFixture("results-search-three.xml"), 7, nullptr);
    ASSERT_EQ(results.size(), 3u);
    // Stays valid after the list is moved into root, since only the owning pointers move and not
    // the results they point to.
    auto* giant = dynamic_cast<CBSearchResultMusic*>(results[1].get());
    // This and the next three values differ from what a fresh result would hold, so one lost in
    // the archive shows up below.
    giant->setTOC(QStringLiteral("150 20000"));
    giant->setRemoteImage(CBSearchResult::kFrontCover, QStringLiteral("http://127.0.0.1/f.jpg"));
    giant->setReturnCode(2);
    giant->childrenCount = 4;
    CBSearchResultMusic root;
    // The qualified name calls the base class's setter directly, passing by any override in the
    // music class.
    root.CBSearchResult::setDetailXML(lookupFixture("results-details.xml"));
    root.setIsChecked(true);
    root.setChildren(std::move(results));

    // The whole way is taken: object to archive value, to bytes, back to a value and then to an
    // object. The decoded object belongs to the caller, hence the unique_ptr.
    const QVariant archive = CBKeyedArchiver::archivedValue(CBVariant(&root));
    std::unique_ptr<CBObject> decoded(CBKeyedUnarchiver::unarchivedValue(CBKeyedUnarchiver::unarchivedData(
                                                                              CBKeyedArchiver::archivedData(archive)))
                                          .value<CBObject*>());
    auto* copy = dynamic_cast<CBSearchResultMusic*>(decoded.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->detailXML(), root.detailXML());
    EXPECT_TRUE(copy->retrieved);
    EXPECT_TRUE(copy->isChecked());
    ASSERT_EQ(copy->filteredCount(), 3);
    auto* again = dynamic_cast<CBSearchResultMusic*>(copy->resultAtIndex(1));
    ASSERT_TRUE(again);
    // The link to the parent must lead to the decoded root and not to the original one, which is
    // still alive here.
    EXPECT_EQ(again->parent(), copy);
    EXPECT_EQ(again->resultDetails(), giant->resultDetails());
    EXPECT_EQ(again->tavID(), "A-1960");
    EXPECT_EQ(again->tavDiscID(), "D-1960-1");
    EXPECT_EQ(again->TOC(), "150 20000");
    EXPECT_EQ(again->remoteImage(CBSearchResult::kFrontCover), "http://127.0.0.1/f.jpg");
    EXPECT_EQ(again->returnCode(), 2);
    EXPECT_EQ(again->childrenCount, 4);
    EXPECT_EQ(again->queryType(), 7);
    // Asked again of the open collection.
    EXPECT_TRUE(again->existsInDatabase);
    EXPECT_FALSE(copy->resultAtIndex(0)->existsInDatabase);
}

// Updating a stored album from a details reply (the batch update and the cloud sync): what the
// album lacks is taken and its own values kept, its front cover asked for; the same reply again
// changes nothing and says so; two results update nothing. The album's cloud mark goes whenever
// a result was applied, changed or not.
TEST_F(CBSearchResultTest, UpdatingAnAlbumTakesWhatItLacksAndAnEqualReplyChangesNothing)
{
    CBUserDefaults::standardUserDefaults().setObject(1, kSearchPreferencesDownloadFrontCover);
    CBUserDefaults::standardUserDefaults().setObject(0, kSearchPreferencesDownloadBackCover);
    CBScriptedDownloads downloads;
    const QString details = QString::fromUtf8(lookupFixture("results-details.xml"));
    // Runs one update on the album and returns whether it changed anything. The cloud mark is set
    // first, so that its removal can be seen. Without ready results, the search has to make them
    // from the reply.
    const auto update = [&](CBCollectible* album, const QString& reply, CBSearch::Results results = {}) {
        album->setSyncingWithCloud(true);
        auto search = std::make_unique<CBSearchMusic>();
        search->setQueryType(CBSearchQueryTypeUpdateLinked);
        search->setCollectible(album);
        search->setResultXML(reply);
        search->setSearchResults(results);
        search->updateCollectible();
        // The mark must be gone exactly when there was one result: with 1 the right side is true,
        // so the mark must be false; with 2 it is false, so the mark must still be set.
        EXPECT_NE(album->syncingWithCloud(), search->searchResults().size() == 1);
        return search->hasBeenUpdated();
    };
    // Adds an album to the collection and saves it, so each update starts from a stored album. An
    // empty title leaves the title unset, which makes it something the album lacks.
    const auto newAlbum = [&](const QString& title) {
        auto* album = dynamic_cast<CBCollectible*>(context->insertNewObject(QStringLiteral("Album")));
        if (album && !title.isEmpty())
            album->setTitle(title);
        QString error;
        EXPECT_TRUE(context->save(&error)) << error.toStdString();
        return album;
    };

    CBCollectible* untitled = newAlbum({});
    ASSERT_TRUE(untitled);
    EXPECT_TRUE(update(untitled, details));
    EXPECT_EQ(untitled->Title(), "Kind of Blue");
    // Looks for the addresses instead of comparing the whole list, because the downloads object is
    // shared by all updates of this test.
    EXPECT_TRUE(downloads.requested.contains(QStringLiteral("http://127.0.0.1/images/A-1959-front.jpg")));
    EXPECT_FALSE(downloads.requested.contains(QStringLiteral("http://127.0.0.1/images/A-1959-back.jpg")));
    QString error;
    // The first update is stored before the same reply is given again, so the second one meets an
    // album that already has everything.
    ASSERT_TRUE(context->save(&error)) << error.toStdString();
    EXPECT_FALSE(update(untitled, details));
    EXPECT_EQ(untitled->Title(), "Kind of Blue");

    CBCollectible* titled = newAlbum(QStringLiteral("Kind of Blue (Legacy)"));
    // The return value is not checked: the title is kept, but the album may still take other
    // values it lacks.
    update(titled, details);
    EXPECT_EQ(titled->Title(), "Kind of Blue (Legacy)");

    CBCollectible* other = newAlbum({});
    CBSearch::Results two;
    for (const char* title : {"One", "Two"}) {
        auto result = std::make_shared<CBSearchResultMusic>();
        // Each result gets a title of its own, so a title on the album would show which of the two
        // had been applied.
        result->setDetailXML(details.toUtf8().replace("Kind of Blue", title));
        two.append(result);
    }
    // The reply is empty and the two results are handed in ready-made. With no single match to
    // choose, the update reports no change and the title stays empty.
    EXPECT_FALSE(update(other, QString(), two));
    EXPECT_TRUE(other->Title().isEmpty());
}
