/*
 * The tests script replies on a loopback server by path, send requests to it and compare what the
 * server recorded with what the client got back. Traffic moves only while the event loop runs, so
 * each step waits with processEventsUntil for the state it needs before checking it. Whole
 * requests go through QNetworkAccessManager; a request cut off halfway and a chunked one are
 * written by hand to a QTcpSocket. A reply has to be scripted before its request is sent, as a
 * path without one gets a 404.
 */
#include "CBTestEventLoop.h"
#include "CBTestHttpServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>

// The loopback server the web services are tested against, driven by Qt's own client: what it is
// sent is recorded as sent, what it is told to answer comes back, and connections behave as a
// real server's do.

namespace {

class CBTestHttpServerTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps gtest from running the test body, so no test talks to a port
    // that was never opened.
    void SetUp() override { ASSERT_TRUE(server.isListening()); }

    // The finished reply; the manager keeps it until the test ends.
    QNetworkReply* finished(QNetworkReply* reply)
    {
        processEventsUntil([reply] { return reply->isFinished(); });
        return reply;
    }

    CBTestHttpServer server;
    // Declared after the server and so destroyed before it: the replies, which the manager owns,
    // go while the server is still there.
    QNetworkAccessManager manager;
};

TEST_F(CBTestHttpServerTest, AGetWithAQueryIsRecordedAndAnsweredAsScripted)
{
    // The script is matched on the path alone: "/lookup" also answers the request below, whose
    // target carries a query.
    server.setReply("/lookup", {200, {{"Content-Type", "application/xml"}, {"X-Served-By", "test"}}, "<albums count=\"2\"/>"});
    QNetworkRequest request(server.url(QStringLiteral("/lookup?q=abbey%20road&limit=2")));
    request.setRawHeader("X-Client", "archivist 1.0");
    QNetworkReply* reply = finished(manager.get(request));

    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(reply->rawHeader("Content-Type"), "application/xml");
    EXPECT_EQ(reply->rawHeader("X-Served-By"), "test");
    EXPECT_EQ(reply->readAll(), "<albums count=\"2\"/>");

    ASSERT_EQ(server.requests().size(), 1);
    const CBTestHttpServer::Request& seen = server.requests().first();
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/lookup?q=abbey%20road&limit=2");
    EXPECT_EQ(seen.path(), "/lookup");
    EXPECT_EQ(seen.header("x-client"), "archivist 1.0");
    EXPECT_EQ(seen.header("Host"), QStringLiteral("127.0.0.1:%1").arg(server.port()).toUtf8());
    EXPECT_TRUE(seen.body.isEmpty());
}

TEST_F(CBTestHttpServerTest, APostBodyIsRecordedByteForByte)
{
    server.setReply("/upload", {201, {}, "stored"});
    // Every byte value, line ends and NULs among them, and long enough to come in several reads.
    QByteArray body;
    // Since 7 and 256 share no factor, i * 7 runs through all 256 byte values, and i / 256 shifts
    // every further block of 256 by one: i = 0 gives 0, i = 256 gives 1792 + 1, whose low byte is
    // 1. A block lost or read twice would therefore show.
    for (int i = 0; i < 300000; ++i)
        body.append(char((i * 7 + i / 256) & 0xff));
    // The length is given because the text holds a NUL. Its 8 characters and the literal's own
    // closing NUL make 9, so the body has 300009 bytes, with a blank line in it that must not be
    // taken for the end of the headers.
    body.append("\r\n\r\n\0end", 9);
    QNetworkRequest request(server.url(QStringLiteral("/upload")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
    QNetworkReply* reply = finished(manager.post(request, body));

    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
    EXPECT_EQ(reply->readAll(), "stored");
    ASSERT_EQ(server.requests().size(), 1);
    const CBTestHttpServer::Request& seen = server.requests().first();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(seen.header("Content-Length"), QByteArray::number(body.size()));
    EXPECT_TRUE(seen.body == body) << "recorded " << seen.body.size() << " bytes of " << body.size();
}

TEST_F(CBTestHttpServerTest, AnUnknownPathIsAnswered404AndStillRecorded)
{
    server.setReply("/covers/front.jpg", {200, {}, "picture"});
    QNetworkReply* reply = finished(manager.get(QNetworkRequest(server.url(QStringLiteral("/covers/back.jpg")))));

    EXPECT_EQ(reply->error(), QNetworkReply::ContentNotFoundError);
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().target, "/covers/back.jpg");
}

TEST_F(CBTestHttpServerTest, RequestsInTurnShareOneConnectionUntilTheClientAsksToClose)
{
    server.setReply("/a", {200, {}, "first"});
    server.setReply("/b", {200, {}, "second"});
    EXPECT_EQ(finished(manager.get(QNetworkRequest(server.url(QStringLiteral("/a")))))->readAll(), "first");
    EXPECT_EQ(finished(manager.get(QNetworkRequest(server.url(QStringLiteral("/b")))))->readAll(), "second");
    ASSERT_EQ(server.requests().size(), 2);
    // Connections are numbered from 1, so the same number on both records means that the second
    // request reused the first one's socket.
    EXPECT_EQ(server.requests()[0].connection, 1);
    EXPECT_EQ(server.requests()[1].connection, 1);
    EXPECT_EQ(server.connectionsAccepted(), 1);

    // Told to close, the server answers and closes: the next request needs a new connection.
    QNetworkRequest closing(server.url(QStringLiteral("/a")));
    closing.setRawHeader("Connection", "close");
    QNetworkReply* last = finished(manager.get(closing));
    EXPECT_EQ(last->rawHeader("Connection"), "close");
    EXPECT_EQ(last->readAll(), "first");
    processEventsUntil([this] { return server.openConnections() == 0; });
    EXPECT_EQ(finished(manager.get(QNetworkRequest(server.url(QStringLiteral("/b")))))->readAll(), "second");
    EXPECT_EQ(server.requests().last().connection, 2);
}

TEST_F(CBTestHttpServerTest, AClientThatLeavesEarlyIsDroppedAndTheServerGoesOn)
{
    // A client that sends half a request and goes: nothing is recorded.
    {
        QTcpSocket raw;
        raw.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        ASSERT_TRUE(processEventsUntil([&] { return raw.state() == QAbstractSocket::ConnectedState; }));
        // Content-Length promises 100 bytes and only the 9 of "only part" follow, so the request
        // never becomes complete.
        raw.write("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nonly part");
        // Both conditions matter: abort() throws away unsent bytes, and the server must have taken
        // the connection for its loss to mean anything.
        processEventsUntil([&] { return raw.bytesToWrite() == 0 && server.connectionsAccepted() == 1; });
        raw.abort();
    }
    // One that goes while its reply is held back: the reply is dropped with the connection.
    server.setReply("/slow", {200, {}, "late", 60000});
    QNetworkReply* slow = manager.get(QNetworkRequest(server.url(QStringLiteral("/slow"))));
    // The record appears before the reply is sent, which is how the test knows that the server
    // holds an answer when the client leaves.
    ASSERT_TRUE(processEventsUntil([this] { return server.requests().size() == 1; }));
    slow->abort();
    EXPECT_TRUE(processEventsUntil([this] { return server.openConnections() == 0; }));

    server.setReply("/now", {200, {}, "answered"});
    QNetworkReply* reply = finished(manager.get(QNetworkRequest(server.url(QStringLiteral("/now")))));
    EXPECT_EQ(reply->readAll(), "answered");
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].path(), "/slow");
    EXPECT_EQ(server.requests()[1].path(), "/now");
}

TEST_F(CBTestHttpServerTest, AChunkedBodyIsRefusedRatherThanMisread)
{
    QTcpSocket raw;
    raw.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(processEventsUntil([&] { return raw.state() == QAbstractSocket::ConnectedState; }));
    // One chunk of four bytes and the end chunk, without a Content-Length. A server going by that
    // header alone would take the body as empty and read "4" as the start of the next request.
    raw.write("POST /upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n");
    ASSERT_TRUE(processEventsUntil([&] { return raw.state() == QAbstractSocket::UnconnectedState || raw.bytesAvailable() > 0; }));
    processEventsUntil([&] { return raw.state() == QAbstractSocket::UnconnectedState; });
    EXPECT_TRUE(raw.readAll().startsWith("HTTP/1.1 501 "));
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
