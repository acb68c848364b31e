// Lookups against a loopback server: what each query type sends, how each kind of reply or
// failure ends, the blocking run from a worker thread, cancelling, archives and the barcode.
#include "CBLookupFixture.h"
#include "lookup/CBSearchMusic.h"
#include "model/CBMusicLookup.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include "platform/CBMainThread.h"
#include <QThread>

namespace {

// Texts are compared as std::string so that gtest prints both sides readably when a check fails.
std::string stdString(const QString& text) { return text.toStdString(); }

class CBSearchTest : public CBLookupFixture
{
};

// ---- What is sent ----

struct QueryCase
{
    // Goes into SCOPED_TRACE, so a failing check in the shared loop names its row.
    const char* name;
    int queryType;
    // Sets just the fields the case is about on a new search; the rest keep their defaults and
    // have to turn up as empty places in the query.
    std::function<void(CBSearchMusic&)> fill;
    // A field left empty still takes its place between two separators. A lone barcode is third of
    // seven fields, so the expected text is two spaces, the digits and four spaces.
    const char* path;
    // The escaped fields after the head, joined, as sent inside the scrambled text.
    const char* sentAfterHead;
    // The same fields after splitting at spaces and undoing the percent escapes. Checking both
    // forms catches a wrong escape as well as a value in the wrong place.
    QStringList fields; // decoded again
};

TEST_F(CBSearchTest, EachQueryTypeSendsItsFieldsEscapedAndScrambledToItsEndpoint)
{
    // A well-formed reply without content is served on each of the three endpoints, so a query
    // sent to the wrong one still succeeds and is caught by the path check, not by a failed
    // search.
    const QByteArray ok = CBReplyBody(QStringLiteral("<musicinfo></musicinfo>"));
    for (const char* path : {"/search.php", "/details.php", "/missing.php"})
        server.setReply(path, {200, {}, ok, 0});

    const QList<QueryCase> cases = {
        {"26 with a barcode only", 26, [](CBSearchMusic& m) { m.setBarcode(QStringLiteral("0724349691125")); },
         "/search.php", "  0724349691125    ", {"", "", "0724349691125", "", "", "", ""}},
        {"26 in single mode: a TOC, no hex ID", 26,
         [](CBSearchMusic& m) { m.setTOC(QStringLiteral("150 20000 40000 60000")); }, "/search.php",
         "    150%2020000%2040000%2060000  ", {"", "", "", "", "150 20000 40000 60000", "", ""}},
        {"5 details", 5,
         [](CBSearchMusic& m) {
             m.setTavAlbumID(QStringLiteral("1234"));
             m.setTavDiscID(QStringLiteral("56"));
             m.setLanguage(QStringLiteral("en"));
         },
         "/details.php", "1234 56  en", {"1234", "56", "", "en"}},
        {"8 details without an album ID", 8,
         [](CBSearchMusic& m) {
             m.setTavDiscID(QStringLiteral("56"));
             m.setLanguage(QStringLiteral("en"));
         },
         "/details.php", " 56  en", {"", "56", "", "en"}},
        {"6 update of a linked album", 6, [](CBSearchMusic& m) { m.setTavAlbumID(QStringLiteral("1234")); },
         "/details.php", "1234   ", {"1234", "", "", ""}},
        {"7 update search", 7,
         [](CBSearchMusic& m) {
             m.setTitle(QStringLiteral("Blue Hour"));
             m.setArtist(QStringLiteral("Ann Berg"));
             m.setCatNumber(QStringLiteral("CAT-1"));
             m.setHexID(QStringLiteral("0801de02"));
         },
         "/search.php", "Blue%20Hour Ann%20Berg  CAT-1  0801de02 ",
         {"Blue Hour", "Ann Berg", "", "CAT-1", "", "0801de02", ""}},
        {"43 missing CD: three fields", 43,
         [](CBSearchMusic& m) {
             m.setTitle(QStringLiteral("not sent"));
             m.setTOC(QStringLiteral("150 20000"));
             m.setHexID(QStringLiteral("0801de02"));
             m.setBarcode(QStringLiteral("123"));
         },
         "/missing.php", "150%2020000 0801de02 123", {"150 20000", "0801de02", "123"}},
        {"a title with +, %, a space and e acute", 26,
         [](CBSearchMusic& m) { m.setTitle(QStringLiteral("A+B 100% \u00e9")); }, "/search.php",
         "A+B%20100%25%20%C3%A9      ", {"A+B 100% \u00e9", "", "", "", "", "", ""}},
    };

    const CBApplication* application = CBApplication::sharedApplication();
    // Five fields open the query for each type here. The version numbers are read from the running
    // application, so the expectation follows a version change by itself.
    const QStringList head = {"150", QString::number(application->majorNumber()),
                              QString::number(application->minorNumber()),
                              QString::number(application->buildNumber()), "M"};
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.name);
        CBSearchMusic search;
        search.setQueryType(c.queryType);
        c.fill(search);
        CBSearchRecorder recorder;
        // The server is shared by the cases and keeps its earlier requests, so each case checks
        // for exactly one more than before.
        const qsizetype before = server.requests().size();
        ASSERT_EQ(run(search, recorder), CBSearchReturnCodeSuccess);
        ASSERT_EQ(server.requests().size(), before + 1);
        const CBTestHttpServer::Request& request = server.requests().last();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path(), c.path);
        EXPECT_TRUE(request.target.startsWith(QByteArray(QByteArray(c.path) + "?q="))) << request.target.toStdString();

        const QString sent = CBSentQueryText(request.target);
        // The space after the head belongs to the prefix. Without it the remainder would start
        // with a separator and look as if it had one more empty field.
        const QString headText = head.join(u' ') + u' ';
        ASSERT_TRUE(sent.startsWith(headText)) << stdString(sent);
        EXPECT_EQ(stdString(sent.mid(headText.size())), c.sentAfterHead);
        QStringList decoded;
        // A space inside a value is sent as %20, so a plain space can be nothing but a separator.
        // QString::split keeps empty parts, and the blank fields need that; mid() then drops the
        // five head fields.
        for (const QString& field : sent.split(u' ').mid(head.size()))
            decoded.append(QUrl::fromPercentEncoding(field.toUtf8()));
        // fromPercentEncoding leaves a "+" alone, so "A+B%20100%25" comes back as "A+B 100%". Form
        // decoding, which turns a plus into a space, would break this comparison.
        EXPECT_EQ(decoded, c.fields);
    }
}

TEST_F(CBSearchTest, AQueryTypeWithoutAQueryEndsAsAFailureOnTheNextTurnSendingNothing)
{
    CBSearchMusic search;
    // No query is built for type 9. The run still goes through its normal stages: searching at
    // once, a start call and a return code on a later turn.
    search.setQueryType(9);
    CBSearchRecorder recorder;
    search.setDelegate(&recorder);
    search.startSearching();
    EXPECT_TRUE(search.isSearching());
    EXPECT_TRUE(recorder.codes.isEmpty()) << "no call inside startSearching";
    ASSERT_TRUE(processEventsUntil([&] { return !recorder.codes.isEmpty(); }));
    EXPECT_EQ(recorder.codes, QList<int>{CBSearchReturnCodeFailed});
    EXPECT_EQ(recorder.starts, 1);
    EXPECT_FALSE(search.isSearching());
    EXPECT_TRUE(search.isSearched());
    EXPECT_TRUE(server.requests().isEmpty());
    // The blocking run has no later turn to report on, so the same failure comes back inside the
    // returned map.
    EXPECT_EQ(search.startSearchingSynchronously().value(QStringLiteral("returnCode")).toInt(), CBSearchReturnCodeFailed);
    EXPECT_TRUE(server.requests().isEmpty());
}

// ---- How a run ends ----

enum class Serve { Raw, ClosedPort };

// One row of the table below. In the code column 0 is a usable reply, 1 a failure with too little
// data or a lost connection, 2 a time-out after at least three bytes, and 5 a reply that arrived
// but could not be used.
struct EndCase
{
    const char* name;
    Serve serve;
    QByteArray reply; // raw bytes of the server
    bool close;       // the server closes after them; otherwise it stays silent
    // Set for the whole class of searches before the case runs. Rows that are not about time-outs
    // use a long one so that a slow machine cannot change their outcome.
    int timeOutMs;
    int code;
    // True where the connection itself fails: refused, or closed before the announced length. A
    // time-out or an unusable reply ends without an alert.
    bool alert;
    // Null means that the text set before the run has to survive it.
    const char* resultXML = nullptr; // the reply text, when one is expected
    bool exactMatch = false;
};

TEST_F(CBSearchTest, EveryKindOfReplyAndFailureEndsWithItsReturnCode)
{
    // Announces 100 bytes, of which the rows send 2, 3 or 50. If the server then stays silent the
    // search waits for its time-out; if it closes, the connection has failed in mid-body.
    const QByteArray announced100 = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
    // 17 MiB with no Content-Length: the headers don't tell how much will come, so the size shows
    // only while the data arrives.
    const QByteArray huge = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + QByteArray(17 * 1024 * 1024, 'A');
    const int patient = 20000;
    // The rows with 2 and 3 bytes mark the border between codes 1 and 2. They wait 1500 ms instead
    // of 300 because those bytes have to arrive before the time runs out, or both rows would end
    // as plain silence.
    const QList<EndCase> cases = {
        {"500 with an HTML page", Serve::Raw, CBHttpReply(500, "<html><body>Server error</body></html>", "text/html"),
         true, patient, 5, false},
        {"empty 200", Serve::Raw, CBHttpReply(200, ""), true, patient, 1, false},
        {"closed port", Serve::ClosedPort, {}, true, patient, 1, true},
        {"silence past the time-out", Serve::Raw, {}, false, 300, 1, false},
        {"2 bytes, then silence past the time-out", Serve::Raw, announced100 + "ab", false, 1500, 1, false},
        {"3 bytes, then silence past the time-out", Serve::Raw, announced100 + "abc", false, 1500, 2, false},
        {"a reply that is not Base64", Serve::Raw, CBHttpReply(200, "<<not base64 at all>>"), true, patient, 5, false},
        {"Base64 that is not deflate", Serve::Raw, CBHttpReply(200, QByteArray("plain words").toBase64()), true,
         patient, 5, false},
        {"a huge reply without a length", Serve::Raw, huge, true, patient, 5, false},
        {"a reply that inflates to no XML", Serve::Raw, CBHttpReply(200, CBReplyBody(QStringLiteral("no xml here"))),
         true, patient, 0, false, "no xml here"},
        {"one album's details", Serve::Raw,
         CBHttpReply(200, CBReplyBody(QStringLiteral("<musicinfo><script>details</script></musicinfo>"))), true,
         patient, 0, false, "<musicinfo><script>details</script></musicinfo>", true},
        {"closed in the middle of the body", Serve::Raw, announced100 + QByteArray(50, 'x'), true, patient, 1, true},
    };

    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        CBModalRunner& runner = CBModalRunner::shared();
        // The runner is shared and the list of opened links belongs to the fixture. Both are
        // prepared again for each case, since the checks at the end count this case's alerts and
        // links alone.
        runner.setScripted(true);
        opened.clear();
        CBSearch::setTimeOutMillisecondsForTesting(c.timeOutMs);

        // Declared outside the branch so that the server lives until the search has ended.
        std::unique_ptr<CBRawReplyServer> raw;
        if (c.serve == Serve::Raw) {
            raw = std::make_unique<CBRawReplyServer>(c.reply, c.close);
            pointServicesAt(raw->port());
        } else {
            // Listening on port 0 makes the system pick a free port. Closing the socket again
            // leaves a number nobody listens on, so a connection is refused at once. The number is
            // read before close(), after which serverPort() returns 0.
            QTcpServer gone;
            ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
            const quint16 port = gone.serverPort();
            gone.close();
            pointServicesAt(port);
        }
        if (c.alert)
            runner.answerAlert(CBAlertFirstButtonReturn);

        CBSearchMusic search;
        search.setQueryType(26);
        // A marker for the failing rows: if one of them wrote to the result, "earlier" would be
        // gone. The barcode set next resets the search's status, but it has to leave this text
        // alone.
        search.setResultXML(QStringLiteral("earlier"));
        search.setBarcode(QStringLiteral("0724349691125"));
        CBSearchRecorder recorder;
        EXPECT_EQ(run(search, recorder), c.code);
        // Exactly one end is reported, also where two causes come together, such as a time-out
        // with a partial body.
        EXPECT_EQ(recorder.codes.size(), 1);
        EXPECT_FALSE(search.isSearching());
        EXPECT_TRUE(search.isSearched());
        // The status doesn't tell success from failure; the return code does. Failed runs end on
        // the same text as good ones.
        EXPECT_EQ(stdString(search.searchStatus()), "Processing...");
        EXPECT_EQ(stdString(search.resultXML()), c.resultXML ? c.resultXML : "earlier") << "a failed reply keeps the text";
        EXPECT_EQ(search.isExactMatch(), c.exactMatch);
        // One request even after a failure: the search does not try again by itself. The closed
        // port has no server to ask.
        if (raw)
            EXPECT_EQ(raw->requests, 1);

        const QList<CBModalWait> waits = runner.waits();
        if (c.alert) {
            // An ASSERT, because the lines below index the first wait.
            ASSERT_EQ(waits.size(), 1);
            EXPECT_EQ(waits[0].kind, CBModalWaitKind::Alert);
            EXPECT_EQ(stdString(waits[0].title), "Internet Connection Error");
            EXPECT_EQ(stdString(waits[0].text), "Can't connect to the internet. Maybe a firewall is blocking this program's access?");
            EXPECT_TRUE(runner.scriptProblems().isEmpty()) << stdString(runner.scriptProblems());
            // The first button was scripted as the answer, and it opens the help page on the web
            // site. The address is built through the delegate because the services have been
            // redirected for the test.
            const QString help = delegate.serviceURL(CBServiceHost::WebSite, QStringLiteral("/music/manual/topic/connection-problems"));
            EXPECT_EQ(opened, QList<QUrl>{QUrl(help)});
        } else {
            EXPECT_TRUE(waits.isEmpty());
            EXPECT_TRUE(opened.isEmpty());
        }
    }
}

TEST_F(CBSearchTest, TheAlertIsLeftOutWhenTheSearchDoesNotThrowConnectionErrorsAndOKOpensNothing)
{
    QTcpServer gone;
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
    // The address is taken while the socket still listens; closing it afterwards makes the port
    // refuse connections.
    pointServicesAt(gone.serverPort());
    gone.close();

    CBSearchMusic quiet;
    quiet.setQueryType(26);
    // The switch affects the alert alone; the return code is the same as for the search further
    // down, which leaves the setting at its default and does alert.
    quiet.setThrowConnectionError(false);
    CBSearchRecorder recorder;
    EXPECT_EQ(run(quiet, recorder), CBSearchReturnCodeFailed);
    EXPECT_TRUE(CBModalRunner::shared().waits().isEmpty());

    CBModalRunner::shared().answerAlert(CBAlertSecondButtonReturn);
    CBSearchMusic loud;
    loud.setQueryType(26);
    EXPECT_EQ(run(loud, recorder), CBSearchReturnCodeFailed);
    // One wait in total, so the quiet run before it added none.
    EXPECT_EQ(CBModalRunner::shared().waits().size(), 1);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(CBSearchTest, CallbacksComeOnLaterTurnsAndACancelledRunReportsOnlyThatItWasCancelled)
{
    // The reply is held back far longer than the 400 ms time-out, so the run is certain to be
    // still open when it is cancelled.
    server.setReply("/search.php", {200, {}, CBReplyBody(QStringLiteral("<musicinfo/>")), 60000});
    CBSearch::setTimeOutMillisecondsForTesting(400);
    CBSearchMusic search;
    search.setQueryType(26);
    search.setTitle(QStringLiteral("Slow"));
    CBSearchRecorder recorder;
    search.setDelegate(&recorder);

    search.startSearching();
    EXPECT_EQ(stdString(search.searchStatus()), "Searching...");
    EXPECT_EQ(recorder.starts, 0) << "no call inside startSearching";
    search.startSearching(); // under way: ignored
    // Waits for both the start call and the arrival of the request. Cancelling earlier would test
    // a search that had not yet reached the server.
    ASSERT_TRUE(processEventsUntil([&] { return recorder.starts > 0 && !server.requests().isEmpty(); }));
    EXPECT_EQ(recorder.starts, 1);
    EXPECT_EQ(recorder.descriptions, QStringList{"Searching"});
    EXPECT_EQ(server.requests().size(), 1);

    // The state changes inside the call, while the delegate hears of it on a later turn. Code that
    // cancels and then reads isSearching() gets the new state before any callback.
    search.cancelSearching();
    EXPECT_FALSE(search.isSearching());
    EXPECT_TRUE(recorder.codes.isEmpty()) << "no call inside cancelSearching";
    ASSERT_TRUE(processEventsUntil([&] { return !recorder.codes.isEmpty(); }));
    EXPECT_EQ(recorder.codes, QList<int>{CBSearchReturnCodeCancelled});
    EXPECT_EQ(stdString(search.searchStatus()), "Searching...") << "a cancel leaves the status";

    // Past the time-out nothing more comes: neither a time-out nor a reply.
    QDeadlineTimer past(1200);
    // 1200 ms is three times the time-out, so a timer left running by the cancelled search would
    // have fired by now and added a second code.
    while (!past.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(recorder.codes, QList<int>{CBSearchReturnCodeCancelled});
    search.cancelSearching(); // not running: nothing
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.codes.size(), 1);
}

TEST_F(CBSearchTest, ADelegateThatIsNoSearchDelegateHearsNothingAndProgressComesWithALength)
{
    // The server sends a length with this body, and progress as a fraction depends on knowing the
    // total.
    const QByteArray body = CBReplyBody(QStringLiteral("<musicinfo>") + QString(4000, u'x') + QStringLiteral("</musicinfo>"));
    server.setReply("/search.php", {200, {}, body, 0});
    CBSearchMusic search;
    search.setQueryType(26);
    CBSearchRecorder recorder;
    EXPECT_EQ(run(search, recorder), 0);
    ASSERT_FALSE(recorder.progress.isEmpty());
    EXPECT_DOUBLE_EQ(recorder.progress.last(), 1.0);

    // A plain CBObject is accepted as delegate but receives no search calls. With no callback to
    // wait for, the test watches isSearching() instead.
    CBObject bystander;
    search.setDelegate(&bystander);
    search.startSearching();
    ASSERT_TRUE(processEventsUntil([&] { return !search.isSearching(); }));
    EXPECT_TRUE(search.isSearched());
    // The second request shows that an unsuitable delegate does not stop the search, and that a
    // finished search can be started again.
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(CBSearchTest, CallsArriveInsideANestedLoopAndNeverAfterTheSearchHasGone)
{
    // The recorder is declared outside the block so that it outlives both searches that point to
    // it.
    server.setReply("/search.php", {200, {}, CBReplyBody(QStringLiteral("<musicinfo/>")), 0});
    CBSearchRecorder recorder;
    {
        // A modal run nests the event loop; the search's calls reach the delegate inside it.
        CBSearchMusic search;
        search.setQueryType(26);
        search.setDelegate(&recorder);
        QEventLoop modal;
        QTimer safety;
        safety.setSingleShot(true);
        // Leaves with 1 where the normal quit() gives 0, so the exec() result tells a missing
        // callback from a good end, and the test cannot hang.
        QObject::connect(&safety, &QTimer::timeout, &modal, [&modal] { modal.exit(1); });
        safety.start(30000);
        // Queued with no delay so that it runs once modal.exec() is turning events. Started
        // directly, the search would begin outside the nested loop.
        CBPerformAfterDelay([&] { search.startSearching(); }, 0);
        // Quits once the end has come; polled from the loop itself.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &modal, [&] {
            if (!recorder.codes.isEmpty())
                modal.quit();
        });
        poll.start(10);
        EXPECT_EQ(modal.exec(), 0) << "no end inside the nested loop";
        EXPECT_EQ(recorder.codes, QList<int>{0});
    }

    // A search that goes before its calls are delivered leaves nothing behind.
    const qsizetype before = server.requests().size();
    recorder.starts = 0;
    recorder.codes.clear();
    {
        // Destroyed at the end of the block with no event processed in between, so its start call
        // is still pending when it goes.
        auto gone = std::make_unique<CBSearchMusic>();
        gone->setQueryType(26);
        gone->setDelegate(&recorder);
        gone->startSearching();
    }
    CBSearchMusic next;
    next.setQueryType(26);
    CBSearchRecorder other;
    // A second search with its own recorder turns the event loop. A call left over from the
    // destroyed one would reach the old recorder during this time.
    EXPECT_EQ(run(next, other), 0);
    EXPECT_EQ(recorder.starts, 0);
    EXPECT_TRUE(recorder.codes.isEmpty());
    // A lower bound, because the destroyed search may or may not have got its request out; the one
    // from the second search is certain.
    EXPECT_GE(server.requests().size(), before + 1);
}

// ---- The blocking run ----

TEST_F(CBSearchTest, TheBlockingRunWorksFromAWorkerThreadAndAnEmptyBodyIsAFailure)
{
    // Unlike the raw replies above, these go through the HTTP server, which frames them itself. A
    // complete but too short body still counts as a failure.
    struct Case
    {
        const char* name;
        CBTestHttpServer::Reply reply;
        int code;
    };
    const QList<Case> cases = {
        {"a reply", {200, {}, CBReplyBody(QStringLiteral("<musicinfo><script>details</script></musicinfo>")), 0}, 0},
        {"an empty body", {200, {}, {}, 0}, 1},
        {"two bytes", {200, {}, "ab", 0}, 1},
        {"500 with HTML", {500, {{"Content-Type", "text/html"}}, "<html>error</html>", 0}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.setReply("/details.php", c.reply);
        CBSearchMusic search;
        search.setQueryType(6);
        search.setTavAlbumID(QStringLiteral("1234"));
        CBSearchRecorder recorder;
        // Set to show that the blocking run reports through its return value and leaves the
        // delegate out.
        search.setDelegate(&recorder);

        QVariantMap answer;
        // The lambda writes the answer on the worker thread. The main thread reads it after
        // wait(), which orders the two accesses, so no lock is needed.
        std::unique_ptr<QThread> worker(QThread::create([&] { answer = search.startSearchingSynchronously(); }));
        worker->start();
        // Turns this thread's events while the worker blocks, instead of going straight into
        // wait().
        ASSERT_TRUE(processEventsUntil([&] { return worker->isFinished(); }));
        worker->wait();
        EXPECT_EQ(answer.value(QStringLiteral("returnCode")).toInt(), c.code);
        EXPECT_EQ(CBObjectFromVariant(answer.value(QStringLiteral("object"))), &search);
        EXPECT_FALSE(search.isSearching());
        EXPECT_TRUE(search.isSearched());
        EXPECT_EQ(search.isExactMatch(), c.code == 0);
        // The blocking run leaves the status at the text of a running search, whereas the run with
        // callbacks ends on "Processing...".
        EXPECT_EQ(stdString(search.searchStatus()), "Searching...");
        // Gives a wrongly queued delegate call a turn to arrive before the recorder is found
        // empty.
        QCoreApplication::processEvents();
        EXPECT_EQ(recorder.starts, 0);
        EXPECT_TRUE(recorder.codes.isEmpty());
    }
}

TEST_F(CBSearchTest, TheBlockingRunTimesOut)
{
    server.setReply("/search.php", {200, {}, CBReplyBody(QStringLiteral("<musicinfo/>")), 60000});
    // Much shorter than the reply's delay, so the time-out has to end the run. With no byte
    // received it gives the plain failure, not code 2.
    CBSearch::setTimeOutMillisecondsForTesting(300);
    CBSearchMusic search;
    search.setQueryType(7);
    QVariantMap answer;
    std::unique_ptr<QThread> worker(QThread::create([&] { answer = search.startSearchingSynchronously(); }));
    worker->start();
    ASSERT_TRUE(processEventsUntil([&] { return worker->isFinished(); }));
    worker->wait();
    EXPECT_EQ(answer.value(QStringLiteral("returnCode")).toInt(), CBSearchReturnCodeFailed) << "nothing had arrived";
}

TEST(CBSearchReturnCodes, ShortBodiesFailWhateverTheError)
{
    const CBURLError timedOut{kCBURLErrorTimedOut, {}};
    const CBURLError network{kCBURLErrorNetwork, {}};
    const CBURLError capped{kCBURLErrorDataLengthExceedsMaximum, {}};
    // Size counts first: under three bytes the code is 1, whatever else happened. After that the
    // transfer error outranks a failed unscramble: 50 bytes cut off by a time-out give 2 although
    // a partial reply could not be decoded either.
    struct Case
    {
        qsizetype size;
        const CBURLError* error;
        bool unscrambleFailed;
        int code;
    } cases[] = {
        {0, nullptr, false, 1}, {2, nullptr, false, 1}, {3, nullptr, false, 0},   {3, nullptr, true, 5},
        {3, &timedOut, true, 2}, {2, &timedOut, false, 1}, {0, &network, false, 1}, {99, &network, false, 1},
        {99, &capped, false, 5}, {50, &network, true, 1}, {50, &timedOut, true, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBSearch::returnCodeFor(c.size, c.error, c.unscrambleFailed), c.code)
            << c.size << " bytes, error " << (c.error ? c.error->code : 0) << ", unscramble failed " << c.unscrambleFailed;
}

// ---- The search's own state ----

TEST_F(CBSearchTest, ArchivesKeepTypeReplyStatusFlagsAndFields)
{
    // Type 43 sends just three fields, yet ten are filled in here: the archive has to keep the
    // values that the query type doesn't use.
    auto original = CBSearchMusic::newSearchWithType(43, {{"title", "Blue Hour"}, {"artist", "Ann Berg"},
                                                          {"barcode", "0724349691125"}, {"catNumber", "CAT-1"},
                                                          {"TOC", "150 20000"}, {"hexID", "0801de02"},
                                                          {"tavAlbumID", "1234"}, {"tavDiscID", "56"},
                                                          {"freedbID", "abcd"}, {"language", "en"}});
    original->setResultXML(QStringLiteral("<musicinfo><script>details</script></musicinfo>"));
    // Set after the barcode, since a new barcode puts the status back to "Not Searched".
    original->setSearchStatus(QStringLiteral("No Results"));
    original->setIsAdded(true);
    original->setIsExactMatch(true);

    const QByteArray data = CBKeyedArchiver::archivedData(CBVariant(original.get()));
    ASSERT_FALSE(data.isEmpty());
    // The unarchived object belongs to the caller, so it goes straight into a smart pointer, typed
    // as the base until the cast has proved its class.
    std::unique_ptr<CBObject> object(CBObjectFromVariant(CBKeyedUnarchiver::unarchivedData(data)));
    auto* copy = dynamic_cast<CBSearchMusic*>(object.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->queryType(), 43);
    EXPECT_EQ(copy->resultXML(), original->resultXML());
    EXPECT_EQ(stdString(copy->searchStatus()), "No Results") << "restoring the barcode does not reset the search";
    EXPECT_TRUE(copy->isAdded());
    EXPECT_TRUE(copy->isExactMatch());
    EXPECT_FALSE(copy->isSearched());
    EXPECT_TRUE(copy->isDecoded());
    EXPECT_EQ(stdString(copy->description()), stdString(original->description()));
    EXPECT_EQ(stdString(copy->description()), "title: Blue Hour, TOC: 150 20000, artist: Ann Berg, barcode: 0724349691125 catalog Nr: CAT-1");
    // The five fields that description() leaves out are compared by key.
    for (const char* key : {"hexID", "tavAlbumID", "tavDiscID", "freedbID", "language"})
        EXPECT_EQ(copy->valueForKey(QLatin1String(key)), original->valueForKey(QLatin1String(key))) << key;

    // A new search has no album ID, and keeps having none through an archive.
    CBSearchMusic fresh;
    std::unique_ptr<CBObject> freshCopy(CBKeyedUnarchiver::unarchivedObject(CBKeyedArchiver::archivedObject(&fresh)));
    ASSERT_NE(dynamic_cast<CBSearchMusic*>(freshCopy.get()), nullptr);
    // Null and empty are different here. The album ID starts as null and the title as empty but
    // not null, and an archive that turned one into the other would fail one of these two lines.
    EXPECT_TRUE(static_cast<CBSearchMusic*>(freshCopy.get())->tavAlbumID().isNull());
    EXPECT_FALSE(static_cast<CBSearchMusic*>(freshCopy.get())->title().isNull());
}

TEST_F(CBSearchTest, AnEqualBarcodeLeavesTheSearchAloneAnotherResetsIt)
{
    struct Case
    {
        const char* barcode;
        const char* status;
        // Stands for both effects of a reset: the status goes back and the added mark is cleared.
        // Clearing the barcode counts as a change too.
        bool isAdded;
    } cases[] = {{"0724349691125", "No Results", true}, {"0724349691126", "Not Searched", false}, {"", "Not Searched", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.barcode);
        CBSearchMusic search;
        search.setBarcode(QStringLiteral("0724349691125"));
        search.setSearchStatus(QStringLiteral("No Results"));
        search.setIsAdded(true);
        search.setBarcode(QString::fromLatin1(c.barcode)); // a new text object, equal or not
        EXPECT_EQ(stdString(search.searchStatus()), c.status);
        EXPECT_EQ(search.isAdded(), c.isAdded);
    }

    CBSearchMusic queued;
    queued.setQueryType(7);
    queued.setSearchStatus(QStringLiteral("No Results"));
    // Also puts the query type back, here from 7 to 26, besides the status.
    queued.resetQueueSearch();
    EXPECT_EQ(queued.queryType(), 26);
    EXPECT_EQ(stdString(queued.searchStatus()), "Not Searched");
    EXPECT_FALSE(queued.canSubmitMissing());
    queued.setSearchStatus(QStringLiteral("No Results"));
    EXPECT_FALSE(queued.canSubmitMissing()) << "no barcode";
    queued.setBarcode(QStringLiteral("0724349691125"));
    // Needed again: going from no barcode to one is a change, so the line above has just reset the
    // status.
    queued.setSearchStatus(QStringLiteral("No Results"));
    EXPECT_TRUE(queued.canSubmitMissing());
    queued.setTitle(QStringLiteral("Blue Hour"));
    EXPECT_FALSE(queued.canSubmitMissing()) << "a title search";
}

TEST_F(CBSearchTest, TheInstalledLookupMakesMusicSearchesFromARequest)
{
    CBMusicLookup* lookup = CBMusicLookup::installed();
    ASSERT_NE(lookup, nullptr);
    // Declared before the search because the search keeps its address, as the pointer comparison
    // below shows.
    CBObject collectible;
    CBMusicSearchRequest request;
    request.collectible = &collectible;
    request.queryType = 6;
    request.TOC = QStringLiteral("0801de02");
    request.title = QStringLiteral("Blue Hour");
    request.barcode = QStringLiteral("0724349691125");
    request.tavAlbumID = QStringLiteral("1234");
    std::unique_ptr<CBObject> object = lookup->generateSearch(request);
    auto* search = dynamic_cast<CBSearchMusic*>(object.get());
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->collectible(), &collectible);
    EXPECT_EQ(search->queryType(), 6);
    EXPECT_EQ(stdString(search->TOC()), "0801de02");
    EXPECT_EQ(stdString(search->title()), "Blue Hour");
    EXPECT_EQ(stdString(search->barcode()), "0724349691125");
    EXPECT_EQ(stdString(search->tavAlbumID()), "1234");
    EXPECT_EQ(stdString(search->artist()), "") << "an empty text is not set";
    // The request has no artist. The search keeps its own empty, non-null default and does not
    // take over the request's text.
    EXPECT_FALSE(search->artist().isNull());
    EXPECT_EQ(stdString(search->searchStatus()), "Not Searched");
}

TEST_F(CBSearchTest, TheBaseSearchRaisesAbstractMethodForWhatAProductSupplies)
{
    CBSearch search;
    try {
        search.makeQueryForType(26);
        // Reached only if the base class returned a query; without this line a missing exception
        // would pass unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const CBException& exception) {
        EXPECT_EQ(exception.name().toStdString(), "AbstractMethod");
    }
}

} // namespace
