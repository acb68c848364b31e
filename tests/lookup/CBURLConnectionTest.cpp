// The request wrapper: an HTTP error status is a finished body, a transport failure hands over
// what arrived, a stop silences it, progress needs a length, and a body past the cap fails.
#include "CBDebugLogCatcher.h"
#include "CBLookupFixture.h"
#include "network/CBURLConnection.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <optional>

namespace {

// The connection argument is ignored, so each connection gets a recorder of its own. An empty
// error after a finish means success; otherwise it holds the failure's code.
struct CBConnectionRecorder : CBURLConnectionDelegate
{
    void connectionDidFinishLoadingData(CBURLConnection*, const QByteArray& received, const CBURLError* failure) override
    {
        ++finishes;
        data = received;
        error = failure ? std::optional<int>(failure->code) : std::nullopt;
    }
    void connectionDidUpdateProgress(CBURLConnection*, float fraction) override { progress.append(fraction); }
    void connectionDidReceiveResponse(CBURLConnection*, int status) override { statuses.append(status); }

    int finishes = 0;
    QByteArray data;
    std::optional<int> error;
    QList<float> progress;
    QList<int> statuses;
};

QNetworkRequest requestFor(quint16 port, const char* path)
{
    // The path follows the port directly and so needs its own leading slash: port 8080 and "/x"
    // end the URL in ":8080/x".
    return QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path))));
}

TEST(CBURLConnectionTest, AnHTTPErrorIsAFinishedBodyAndProgressNeedsALength)
{
    CBRawReplyServer notFound(CBHttpReply(404, "<html>not here</html>", "text/html"), true);
    CBConnectionRecorder recorder;
    auto connection = CBURLConnection::connectionWithRequest(requestFor(notFound.port(), "/x"), &recorder);
    ASSERT_TRUE(processEventsUntil([&] { return recorder.finishes > 0; }));
    EXPECT_EQ(recorder.finishes, 1);
    // The 404 shows up in the statuses and its page in the data; the failure pointer stays null.
    EXPECT_FALSE(recorder.error.has_value());
    EXPECT_EQ(recorder.data, "<html>not here</html>");
    EXPECT_EQ(recorder.statuses, QList<int>{404});
    ASSERT_FALSE(recorder.progress.isEmpty());
    EXPECT_FLOAT_EQ(recorder.progress.last(), 1.0f);

    // Without a Content-Length the body ends when the server closes the connection. There is no
    // total to work out a fraction from, so no progress is reported, yet the body still arrives
    // complete.
    CBRawReplyServer unannounced("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nsome body", true);
    CBConnectionRecorder quiet;
    auto second = CBURLConnection::connectionWithRequest(requestFor(unannounced.port(), "/y"), &quiet);
    ASSERT_TRUE(processEventsUntil([&] { return quiet.finishes > 0; }));
    EXPECT_FALSE(quiet.error.has_value());
    EXPECT_EQ(quiet.data, "some body");
    EXPECT_TRUE(quiet.progress.isEmpty());
}

TEST(CBURLConnectionTest, ATransportFailureHandsOverWhatArrivedAndAStopSilencesTheConnection)
{
    // The header promises 100 bytes but only 40 follow, so the load ends as a network error that
    // still carries those 40.
    CBRawReplyServer halfway("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + QByteArray(40, 'x'), true);
    CBConnectionRecorder recorder;
    auto connection = CBURLConnection::connectionWithRequest(requestFor(halfway.port(), "/x"), &recorder);
    ASSERT_TRUE(processEventsUntil([&] { return recorder.finishes > 0; }));
    ASSERT_TRUE(recorder.error.has_value());
    EXPECT_EQ(*recorder.error, kCBURLErrorNetwork);
    EXPECT_EQ(recorder.data, QByteArray(40, 'x'));

    CBRawReplyServer answering(CBHttpReply(200, "late"), true);
    CBConnectionRecorder stopped;
    auto silenced = CBURLConnection::connectionWithRequest(requestFor(answering.port(), "/x"), &stopped);
    // Stopped before the test runs the event loop again, while the request is still under way.
    silenced->stop();
    EXPECT_FALSE(silenced->isLoading());
    // The server may or may not see the request; either way nothing reaches the delegate.
    CBRawReplyServer other(CBHttpReply(200, "next"), true);
    // Silence gives nothing to wait for, so a second exchange is run to its end instead. It keeps
    // the event loop turning long enough for a stray callback of the stopped connection to show
    // up.
    CBConnectionRecorder next;
    auto after = CBURLConnection::connectionWithRequest(requestFor(other.port(), "/x"), &next);
    ASSERT_TRUE(processEventsUntil([&] { return next.finishes > 0; }));
    EXPECT_EQ(stopped.finishes, 0);
    EXPECT_TRUE(stopped.statuses.isEmpty());
}

// A posted body is reported to the debug log as it goes out, up to its whole length; the platform
// request is the connection's while it loads and is let go once the load has ended.
TEST(CBURLConnectionTest, AnUploadWritesItsProgressAndTheRequestIsLetGoAtTheEnd)
{
    // Set up before the load starts, because the progress lines are written while the body goes
    // out.
    CBDebugLogCatcher log;
    CBRawReplyServer server(CBHttpReply(200, "stored"), true);
    CBConnectionRecorder recorder;
    const QByteArray body(5000, 'b');
    QNetworkRequest request = requestFor(server.port(), "/upload");
    // Without a content type Qt would label the posted body as form data.
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    auto connection = CBURLConnection::connectionWithPost(request, body, &recorder);
    // Stops the test on null, since the next line dereferences the reply.
    ASSERT_TRUE(connection->getConnection());
    EXPECT_EQ(connection->getConnection()->operation(), QNetworkAccessManager::PostOperation);
    ASSERT_TRUE(processEventsUntil([&] { return recorder.finishes > 0; }));
    EXPECT_FALSE(recorder.error.has_value());
    EXPECT_EQ(recorder.data, "stored");
    // The wrapper itself is still alive here; only its reply has been given up.
    EXPECT_EQ(connection->getConnection(), nullptr);
    // 5000 is the size of the whole body, so this line belongs to the completed upload.
    EXPECT_TRUE(log.text().contains(QStringLiteral("sending data 5000"))) << log.text().toStdString();
}

TEST(CBURLConnectionTest, ABodyPastTheCapIsCutOffAsAFailureWithADebugLine)
{
    CBDebugLogCatcher log;
    // No length is announced, so the excess can be noticed only by counting the bytes as they
    // arrive. The body runs 4096 bytes past the cap.
    CBRawReplyServer huge("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + QByteArray(kCBURLConnectionMaximumBodySize + 4096, 'A'),
                          true);
    CBConnectionRecorder recorder;
    auto connection = CBURLConnection::connectionWithRequest(requestFor(huge.port(), "/x"), &recorder);
    ASSERT_TRUE(processEventsUntil([&] { return recorder.finishes > 0; }));
    // Cutting the transfer off must not bring a second finish after the one that reports the
    // failure.
    EXPECT_EQ(recorder.finishes, 1);
    ASSERT_TRUE(recorder.error.has_value());
    EXPECT_EQ(*recorder.error, kCBURLErrorDataLengthExceedsMaximum);
    // The delegate gets exactly the cap's worth of bytes, and the 4096 beyond it are dropped.
    EXPECT_EQ(recorder.data.size(), kCBURLConnectionMaximumBodySize);
    EXPECT_TRUE(log.text().contains(QStringLiteral("16 MiB"))) << log.text().toStdString();
}

} // namespace
