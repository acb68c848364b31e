// The cloud sync's wire protocol: the request texts byte for byte, the cover upload's multipart
// body, the exchange's failure rules on a local server, the replies read into values, the chunk
// scan, and the server's dates. One suite goes through the service emulator, which decodes what
// is sent as the service does.

#include "CBServiceEmulator.h"
#include "CBTestHttpServer.h"
#include "CBTimeZoneScope.h"
#include "CBWarningCatcher.h"

#include "cloudsync/CBConnectHTTP.h"
#include "cloudsync/TAVSyncService.h"
#include "foundation/CBStringEncodings.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QTimer>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Written out here and not taken from the service, so that a changed declaration or root element
// in the requests fails the comparison.
const QString kTestSyncEnvelopeHead = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?><stashworks><meta>");
// MD5 of "secret" and of no bytes.
const QString kTestSyncSecretDigest = QStringLiteral("5eb65d433a752f20d1da4eb86c784c8a");
const QString kTestSyncEmptyDigest = QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");

// The common parameters of the suite. The user name has an ampersand so that each request also
// exercises escaping. The numbers are the last update count 7, the clear count 2 and the data set
// version 3. The default URL serves tests that send nothing over the network.
TAVSyncParameters testSyncParameters(const QUrl& url = QUrl(QStringLiteral("http://127.0.0.1:9/sync/music")),
                                     const QString& user = QStringLiteral("ann&co"),
                                     const QString& password = QStringLiteral("secret"))
{
    return TAVSyncParameters::syncParametersWithURL(url, user, password, QDateTime(), 7, QStringLiteral("music"),
                                                    QStringLiteral("musiclist"), QStringLiteral("musicinfo"),
                                                    QStringLiteral("3.1.7"), 2, 3);
}

// The envelope of "ann&co"/"secret" for `action`, up to "<data>".
QString testSyncEnvelope(const QString& action)
{
    // Fits only the default user, password and version numbers of testSyncParameters(); a change
    // there has to be repeated here. It stops inside the data element, so the caller adds the body
    // and the closing tags.
    return kTestSyncEnvelopeHead + QStringLiteral("<action>") + action
           + QStringLiteral("</action><appversion>3.1.7</appversion><datasetversion>3</datasetversion><os>osx</os>"
                            "<user><name>ann&amp;co</name><password>")
           + kTestSyncSecretDigest + QStringLiteral("</password></user></meta><data>");
}

// A reply as the service sends it: Base64 of the raw deflate of the UTF-8 text.
QByteArray testSyncEncoded(const QString& xml)
{
    // If zipping fails the result is empty, which the exchange tests would see as an empty reply.
    // Base64 is plain ASCII, so Latin-1 loses nothing.
    return CBString::zippedString(xml).value_or(QString()).toLatin1();
}

// The request text inside a scrambled form: the rotation undone, Base64, ten letters, raw deflate.
std::optional<QString> testSyncUnscrambled(const QString& scrambled)
{
    // Shorter text cannot have been rotated by six.
    if (scrambled.size() < 6)
        return std::nullopt;
    // Moves the last six characters back to the front: "abcdefgh" becomes "cdefghab". The sender
    // has moved the first six to the end, so Base64 decoding works only after this step.
    const QByteArray bytes = QByteArray::fromBase64((scrambled.right(6) + scrambled.left(scrambled.size() - 6)).toLatin1());
    // The first ten decoded bytes are the letters put before the stream; inflating from the start
    // would fail.
    const std::optional<QByteArray> inflated = CBString::uncompress2(bytes.mid(10));
    if (!inflated)
        return std::nullopt;
    return QString::fromUtf8(*inflated);
}

// What the completion handed over, copied so that it can be examined after the exchange.
struct TestSyncOutcome
{
    bool called = false;
    // The tests expect exactly 1: the completion must neither be left out nor run twice, whichever
    // way the exchange ends.
    int calls = 0;
    QString decoded;
    TAVSyncResponse response;
};

// Runs one form exchange and returns its outcome. The completion writes to a local variable by
// reference, which works because the service waits for the answer, the time-out or the cancel
// before it returns. Without `cancel` nothing can end the wait early.
TestSyncOutcome testSyncExchange(const QString& query, const TAVSyncParameters& parameters,
                                 CBConnectHTTPCancel* cancel = nullptr)
{
    TestSyncOutcome outcome;
    TAVSyncService::getResultXMLForQuery(
        query, parameters,
        [&](const QString& decoded, const TAVSyncResponse& response) {
            outcome.called = true;
            ++outcome.calls;
            outcome.decoded = decoded;
            outcome.response = response;
        },
        cancel);
    return outcome;
}

// The same for a cover upload. The path does double duty in the service: its ending selects the
// content type, and its last part becomes the file name sent.
TestSyncOutcome testSyncUpload(const QString& query, const QString& path, const QByteArray& data,
                               const TAVSyncParameters& parameters)
{
    TestSyncOutcome outcome;
    TAVSyncService::uploadCoverForQuery(query, path, data, parameters,
                                        [&](const QString& decoded, const TAVSyncResponse& response) {
                                            outcome.called = true;
                                            ++outcome.calls;
                                            outcome.decoded = decoded;
                                            outcome.response = response;
                                        });
    return outcome;
}

// A loopback port bound but not listening: every connection to it is refused at once.
class TestSyncRefusedPort
{
public:
    // Leaves the port at 0 so that the system picks a free one, then asks which it was. Keeping
    // the socket bound stops other programs from taking the port, and without a listen() call
    // connections to it are refused.
    TestSyncRefusedPort()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // A failure at any of the steps leaves m_port at 0, which the test checks before it uses
        // the port.
        if (m_socket >= 0 && ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) == 0
            && ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    // Gives the port back, so the object has to live until the exchange under test is over.
    ~TestSyncRefusedPort()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    quint16 port() const { return m_port; }

private:
    int m_socket = -1;
    quint16 m_port = 0;
};

// A small but genuine JPEG, encoded in memory. Tests keep the returned bytes and compare what was
// sent with them, so they do not depend on the encoder's exact output.
QByteArray testSyncJPEG()
{
    QImage image(24, 24, QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage writes to an open device, so the buffer is opened before the save.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

class TAVSyncProtocolTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The transport and the time-out are static in the service and would carry over into the
        // next test. Resetting them here also covers a test that leaves early through an ASSERT.
        TAVSyncService::setTransportForTesting(nullptr);
        // Zero brings back the default time-out.
        TAVSyncService::setExchangeTimeoutForTesting(0);
    }
};

} // namespace

// The action "get&sync" must come out as it went in, while "ann&co <x>" becomes "ann&amp;co
// &lt;x&gt;". Actions are therefore the caller's responsibility: they have to be valid XML text
// already.
TEST_F(TAVSyncProtocolTest, EnvelopeEscapesOnlyTheNameAndDigestsThePassword)
{
    const struct
    {
        const char* name;
        QString user;
        QString password;
        QString nameElement;
        QString digest;
    } cases[] = {
        {"escaped name", QStringLiteral("ann&co <x>"), QStringLiteral("secret"),
         QStringLiteral("ann&amp;co &lt;x&gt;"), kTestSyncSecretDigest},
        {"empty password", QStringLiteral("ann"), QString(), QStringLiteral("ann"), kTestSyncEmptyDigest},
        {"missing user name", QString(), QStringLiteral("secret"), QString(), kTestSyncSecretDigest},
    };
    for (const auto& c : cases) {
        TAVSyncParameters parameters = testSyncParameters(QUrl(), c.user, c.password);
        // Different from the common parameters, to show that the envelope takes the version from
        // them and has none built in.
        parameters.appVersion = QStringLiteral("4.0.12");
        QString xml = TAVSyncService::xmlWithMetaAction(QStringLiteral("get&sync"), parameters);
        EXPECT_EQ(xml, kTestSyncEnvelopeHead
                           + QStringLiteral("<action>get&sync</action><appversion>4.0.12</appversion>"
                                            "<datasetversion>3</datasetversion><os>osx</os><user><name>")
                           + c.nameElement + QStringLiteral("</name><password>") + c.digest
                           + QStringLiteral("</password></user></meta><data>"))
            << c.name;
        // Changes the string in place, adding the closing tags of the data element and of the
        // root.
        TAVSyncService::closeXMLTags(xml);
        EXPECT_TRUE(xml.endsWith(QStringLiteral("<data></data></stashworks>"))) << c.name;
    }
}

// Each request is compared from its first to its last character, so a moved element or an added
// space fails just as a wrong value does.
TEST_F(TAVSyncProtocolTest, TheFiveRequestsWhole)
{
    // The state request takes its number from these parameters, hence the 7 below; the chunk
    // request ignores that and uses its own arguments, 12 and 100.
    const TAVSyncParameters parameters = testSyncParameters();
    // An item's XML goes in as its writer made it, escapes and all.
    const QString item = QStringLiteral("<music><hash>H1</hash><title>R&amp;B &lt;Live&gt;</title></music>");
    // Each expected text is the envelope for the action, the body and the closing tags. A count of
    // -1, for a client that has never synced, is sent as it stands. The delete request wraps every
    // hash in a music element of its own.
    const struct
    {
        const char* name;
        QString request;
        QString action;
        QString body;
    } cases[] = {
        {"getsyncstate", TAVSyncService::syncStateRequest(parameters), QStringLiteral("getsyncstate"),
         QStringLiteral("<afterusn>7</afterusn>")},
        {"getsyncstate never synced", TAVSyncService::syncStateRequest(parameters.withLastUpdateCount(-1)),
         QStringLiteral("getsyncstate"), QStringLiteral("<afterusn>-1</afterusn>")},
        {"getsyncchunk", TAVSyncService::syncChunkRequest(parameters, 12, 100), QStringLiteral("getsyncchunk"),
         QStringLiteral("<afterusn>12</afterusn><max>100</max>")},
        {"update", TAVSyncService::updateRequest(parameters, item), QStringLiteral("update"),
         QStringLiteral("<updates><musicinfo><musiclist>") + item + QStringLiteral("</musiclist></musicinfo></updates>")},
        {"delete", TAVSyncService::deleteRequest(parameters, {QStringLiteral("G1"), QStringLiteral("G2")}),
         QStringLiteral("delete"),
         QStringLiteral("<deletes><musicinfo><musiclist><music><hash>G1</hash></music><music><hash>G2</hash></music>"
                        "</musiclist></musicinfo></deletes>")},
        {"uploadcover", TAVSyncService::uploadCoverRequest(parameters, QStringLiteral("G3")), QStringLiteral("uploadcover"),
         QStringLiteral("<musicinfo><musiclist><music><hash>G3</hash></music></musiclist></musicinfo>")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.request, testSyncEnvelope(c.action) + c.body + QStringLiteral("</data></stashworks>")) << c.name;
}

// The type words are looked for anywhere in the path, not only at its end. "a.jpg.png" contains
// both jpg and png and gives image/jpeg because jpg is tried first. Capitals do not match and give
// an empty type, with which the upload refuses to send.
TEST_F(TAVSyncProtocolTest, ContentTypeByCaseSensitiveSubstringInOrder)
{
    const struct
    {
        const char* path;
        const char* type;
    } cases[] = {
        {"/covers/a.jpg", "image/jpeg"},   {"/covers/a.jpeg", "image/jpeg"}, {"/covers/a.gif", "image/gif"},
        {"/covers/a.png", "image/png"},    {"/covers/a.jpg.png", "image/jpeg"}, {"/covers/a.JPG", ""},
        {"/covers/a.PNG", ""},             {"/covers/a.tiff", ""},            {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TAVSyncService::contentTypeForCoverPath(QString::fromUtf8(c.path)), QString::fromUtf8(c.type)) << c.path;
}

TEST_F(TAVSyncProtocolTest, MultipartBodyByteForByte)
{
    // The length is given because the data has a zero byte, at which a constructor without it
    // would stop: five binary bytes and "image" make ten. The line break inside shows that the
    // data is copied without translation.
    const QByteArray image("\xff\xd8\r\n\x00image", 10);
    const TAVSyncService::Multipart multipart =
        TAVSyncService::coverUploadBody(QStringLiteral("SCRAMBLED+/="), QStringLiteral("/Images/Cover 1.jpg"),
                                        QStringLiteral("image/jpeg"), image);
    // The header names the boundary without the two dashes that the multipart format puts before
    // it in the body, so the lines in the body begin with two more.
    EXPECT_EQ(multipart.contentType, QByteArrayLiteral("multipart/form-data; boundary=---------------------------2dd40x71w95"));
    // Lines end in a bare line feed here. Only the last part of the path is sent as the file name,
    // and the final delimiter is marked by two dashes after it.
    EXPECT_EQ(multipart.body, QByteArrayLiteral("-----------------------------2dd40x71w95\n"
                                                "Content-Disposition: form-data; name=\"q\"\n"
                                                "\n"
                                                "SCRAMBLED+/=\n"
                                                "-----------------------------2dd40x71w95\n"
                                                "Content-Disposition: form-data; name=\"picturefile\"; filename=\"Cover 1.jpg\"\n"
                                                "Content-Type: image/jpeg\n"
                                                "\n")
                                  + image + QByteArrayLiteral("\n-----------------------------2dd40x71w95--\n"));
}

TEST_F(TAVSyncProtocolTest, MultipartFileNameCannotEndItsHeaderLine)
{
    // The quote, the line feed and the carriage return each turn into one underscore, so a"b, line
    // feed, c, carriage return, .png is sent as a_b_c_.png. Left in, a quote would end the file
    // name and a line feed the header.
    const QByteArray body = TAVSyncService::coverUploadBody(QStringLiteral("Q"), QStringLiteral("/x/a\"b\nc\r.png"),
                                                            QStringLiteral("image/png"), QByteArray("P"))
                                .body;
    EXPECT_TRUE(body.contains("; filename=\"a_b_c_.png\"\nContent-Type: image/png\n")) << body.constData();
}

// Follows one request to a local server and back. The sent form is unscrambled and compared with
// the request, and the reply has to reach the completion both as its full text and as a parsed
// response.
TEST_F(TAVSyncProtocolTest, FormExchangeOnTheWire)
{
    CBTestHttpServer server;
    ASSERT_TRUE(server.isListening());
    const QString replyXML = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><stashworks><meta><updatecount>5"
                                            "</updatecount></meta><response><iserror>0</iserror><code>0</code>"
                                            "<message>Sync state.</message></response></stashworks>");
    server.setReply("/sync/music", {200, {}, testSyncEncoded(replyXML)});
    // Built from the default parameters although the exchange uses the server's URL. That makes no
    // difference to the comparison, as the URL is not part of the request text.
    const QString request = TAVSyncService::syncStateRequest(testSyncParameters());

    // Must exist before the exchange, during which the request's duration is logged.
    CBWarningCatcher warnings;
    const TestSyncOutcome outcome = testSyncExchange(request, testSyncParameters(server.url(QStringLiteral("/sync/music"))));

    ASSERT_EQ(server.requests().size(), 1);
    const CBTestHttpServer::Request& sent = server.requests().first();
    EXPECT_EQ(sent.method, QByteArrayLiteral("POST"));
    EXPECT_EQ(sent.path(), QByteArrayLiteral("/sync/music"));
    ASSERT_TRUE(sent.body.startsWith("q=")) << sent.body.constData();
    // The scrambled text as it is, not percent-escaped: ten letters, rotated by six.
    const std::optional<QString> inner = testSyncUnscrambled(QString::fromLatin1(sent.body.mid(2)));
    ASSERT_TRUE(inner);
    EXPECT_EQ(*inner, request);
    // Base64 may hold plus, slash and equals signs, which a usual form encoder would escape; they
    // have to go out unchanged.
    EXPECT_FALSE(sent.body.contains('%'));

    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.decoded, replyXML);
    EXPECT_FALSE(outcome.response.isError);
    EXPECT_EQ(outcome.response.responseMessage, QStringLiteral("Sync state."));
    // The duration differs from run to run, so only the form is checked: whole seconds, a point
    // and six decimals.
    EXPECT_TRUE(warnings.all().contains(QRegularExpression(QStringLiteral("Request time \\d+\\.\\d{6}"))))
        << warnings.all().toStdString();
}

// How far a reply gets decides its message. A body that cannot be decoded becomes the message
// itself, and an empty one gives "Server error". A body that decodes but has no readable response
// gives "Invalid XML received". Failures without a code of their own get code 1.
TEST_F(TAVSyncProtocolTest, FormExchangeReplies)
{
    const QByteArray html = QByteArrayLiteral("<html><body><h1>503 Service Unavailable</h1></body></html>");
    const struct
    {
        const char* name;
        int status;
        QByteArray body;
        bool isError;
        int code;
        QString message;
        // Whether the completion receives any decoded text. It does even for invalid XML, as long
        // as the Base64 and the deflate stream were sound.
        bool decoded;
    } cases[] = {
        {"HTML page", 503, html, true, 1, QString::fromLatin1(html), false},
        {"Base64 of no deflate stream", 200, QByteArrayLiteral("SGVsbG8gd29ybGQ="), true, 1,
         QStringLiteral("SGVsbG8gd29ybGQ="), false},
        {"empty body", 200, QByteArray(), true, 1, QStringLiteral("Server error"), false},
        {"no response", 200,
         testSyncEncoded(QStringLiteral("<stashworks><meta><updatecount>4</updatecount></meta></stashworks>")), true, 1,
         QStringLiteral("Invalid XML received"), true},
        {"decoded no XML", 200, testSyncEncoded(QStringLiteral("<stashworks><response>")), true, 1,
         QStringLiteral("Invalid XML received"), true},
        {"iserror", 200,
         testSyncEncoded(QStringLiteral("<stashworks><response><iserror>1</iserror><code>2</code>"
                                        "<message>Invalid user name or password.</message></response></stashworks>")),
         true, 2, QStringLiteral("Invalid user name or password."), true},
        {"success", 200,
         testSyncEncoded(QStringLiteral("<stashworks><response><iserror>0</iserror><code>0</code>"
                                        "<message>Item updated.</message></response></stashworks>")),
         false, 0, QStringLiteral("Item updated."), true},
    };
    CBTestHttpServer server;
    ASSERT_TRUE(server.isListening());
    // One server handles all rows; each setReply() replaces the answer for the same path. The
    // request's text is irrelevant because the replies are fixed.
    for (const auto& c : cases) {
        server.setReply("/sync/music", {c.status, {}, c.body});
        const TestSyncOutcome outcome = testSyncExchange(QStringLiteral("<x/>"),
                                                         testSyncParameters(server.url(QStringLiteral("/sync/music"))));
        EXPECT_EQ(outcome.calls, 1) << c.name;
        EXPECT_EQ(outcome.response.isError, c.isError) << c.name;
        EXPECT_EQ(outcome.response.responseCode, c.code) << c.name;
        EXPECT_EQ(outcome.response.responseMessage, c.message) << c.name;
        EXPECT_EQ(!outcome.decoded.isEmpty(), c.decoded) << c.name;
    }
}

TEST_F(TAVSyncProtocolTest, ConnectionErrorsGiveTheirDescription)
{
    // Stays in scope during the exchange, so that its port remains bound and refuses the
    // connection.
    TestSyncRefusedPort refused;
    ASSERT_NE(refused.port(), 0);
    const TestSyncOutcome refusedOutcome =
        testSyncExchange(QStringLiteral("<x/>"), testSyncParameters(QUrl(QStringLiteral("http://127.0.0.1:%1/sync/music")
                                                                             .arg(refused.port()))));
    EXPECT_TRUE(refusedOutcome.response.isError);
    EXPECT_EQ(refusedOutcome.response.responseCode, 1);
    // The wording comes from the network layer, so only the telling word is looked for, in either
    // case.
    EXPECT_TRUE(refusedOutcome.response.responseMessage.contains(QStringLiteral("refused"), Qt::CaseInsensitive))
        << refusedOutcome.response.responseMessage.toStdString();
    EXPECT_TRUE(refusedOutcome.decoded.isEmpty());

    // A server slower than the exchange's time-out: the partial wait ends with the time-out's text.
    CBTestHttpServer server;
    ASSERT_TRUE(server.isListening());
    // The server would wait 60 seconds, far beyond the 200 ms allowed below, so the time-out
    // decides the result.
    server.setReply("/sync/music", {200, {}, testSyncEncoded(QStringLiteral("<stashworks/>")), 60000});
    TAVSyncService::setExchangeTimeoutForTesting(200);
    const TestSyncOutcome late = testSyncExchange(QStringLiteral("<x/>"),
                                                  testSyncParameters(server.url(QStringLiteral("/sync/music"))));
    EXPECT_EQ(late.calls, 1);
    EXPECT_TRUE(late.response.isError);
    EXPECT_EQ(late.response.responseCode, 1);
    EXPECT_FALSE(late.response.responseMessage.isEmpty());
    // "Server error" is the text for an empty body; a time-out must not be taken for one merely
    // because no data came.
    EXPECT_NE(late.response.responseMessage, QStringLiteral("Server error"));
    // Qt reports its transfer time-out as a cancel ("Operation canceled"); nobody cancelled.
    EXPECT_EQ(late.response.responseMessage, QStringLiteral("The request timed out."));
    EXPECT_TRUE(late.decoded.isEmpty());
}

// The wait of a window on the main thread, which the window's close ends: cancel() during the
// exchange ends it at once with its own error, not the time-out's (far off here), over the
// network and through a test transport alike; a cancel given before the exchange sends nothing.
TEST_F(TAVSyncProtocolTest, ACancelledExchangeEndsAtOnceAndSaysSo)
{
    CBTestHttpServer server;
    ASSERT_TRUE(server.isListening());
    // Reply and time-out are both ten minutes away, so an exchange that ends quickly can only have
    // ended by the cancel.
    server.setReply("/sync/music", {200, {}, testSyncEncoded(QStringLiteral("<stashworks/>")), 10 * 60 * 1000});
    TAVSyncService::setExchangeTimeoutForTesting(10 * 60 * 1000);
    const TAVSyncParameters parameters = testSyncParameters(server.url(QStringLiteral("/sync/music")));
    // The three ways of cancelling must look the same to the caller: one completion, an error, the
    // cancel's own text and no decoded reply.
    const auto expectCancelled = [](const TestSyncOutcome& outcome) {
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.response.isError);
        EXPECT_EQ(outcome.response.responseMessage, QStringLiteral("The request was cancelled."));
        EXPECT_TRUE(outcome.decoded.isEmpty());
    };
    {
        SCOPED_TRACE("network");
        CBConnectHTTPCancel cancel;
        // Once the server has the request: the exchange is surely under way.
        QTimer poll;
        // testSyncExchange() blocks this thread, so the timer can fire only because the exchange
        // runs an event loop while it waits. The timer goes on polling and may call cancel() more
        // than once.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!server.requests().isEmpty())
                cancel.cancel();
        });
        poll.start(5);
        expectCancelled(testSyncExchange(QStringLiteral("<x/>"), parameters, &cancel));
        EXPECT_EQ(server.requests().size(), 1);
    }
    {
        SCOPED_TRACE("cancelled before");
        CBConnectHTTPCancel cancel;
        cancel.cancel();
        expectCancelled(testSyncExchange(QStringLiteral("<x/>"), parameters, &cancel));
        // Still the single request of the block before: a cancel that was given beforehand stops
        // the exchange before it reaches the server.
        EXPECT_EQ(server.requests().size(), 1);
    }
    {
        SCOPED_TRACE("transport");
        // Never calls its completion, so the wait has nothing else to end it.
        TAVSyncService::setTransportForTesting([](const TAVSyncExchange&, const TAVSyncParameters&, const TAVSyncCompletion&) {});
        CBConnectHTTPCancel cancel;
        // Fires on the first turn of the event loop, which comes once the exchange below is
        // waiting.
        QTimer::singleShot(0, [&cancel] { cancel.cancel(); });
        expectCancelled(testSyncExchange(QStringLiteral("<x/>"), parameters, &cancel));
        TAVSyncService::setTransportForTesting({});
    }
}

// Setting 250 and then 0 shows that zero means the default again, not an exchange without a limit
// or one that ends at once. TearDown() relies on this.
TEST_F(TAVSyncProtocolTest, ExchangeTimeoutDefaultsToTenSeconds)
{
    EXPECT_EQ(TAVSyncService::exchangeTimeoutMilliseconds(), 10000);
    TAVSyncService::setExchangeTimeoutForTesting(250);
    EXPECT_EQ(TAVSyncService::exchangeTimeoutMilliseconds(), 250);
    TAVSyncService::setExchangeTimeoutForTesting(0);
    EXPECT_EQ(TAVSyncService::exchangeTimeoutMilliseconds(), 10000);
}

TEST_F(TAVSyncProtocolTest, HighlyCompressedReplyIsReadWhole)
{
    // About 1000:1, past the 100:1 a fixed inflate buffer would allow.
    const QString message(3 * 1000 * 1000, u'a');
    const QString xml = QStringLiteral("<stashworks><response><iserror>0</iserror><message>%1</message></response>"
                                       "</stashworks>").arg(message);
    const QByteArray body = testSyncEncoded(xml);
    const QByteArray deflated = QByteArray::fromBase64(body);
    // Guards the test's own premise. The text is ASCII, so its length in characters is also its
    // length in bytes, and the quotient is the true compression ratio.
    ASSERT_GT(xml.size() / deflated.size(), 900);
    CBTestHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setReply("/sync/music", {200, {}, body});
    const TestSyncOutcome outcome = testSyncExchange(QStringLiteral("<x/>"),
                                                     testSyncParameters(server.url(QStringLiteral("/sync/music"))));
    // Only the first 200 characters are printed, since on an error the message could be the whole
    // reply.
    EXPECT_FALSE(outcome.response.isError) << outcome.response.responseMessage.left(200).toStdString();
    // Compares lengths and not texts, so that a failure does not print millions of characters.
    EXPECT_EQ(outcome.response.responseMessage.size(), message.size());
}

// Takes the request apart in steps: the headers, the q part, then the whole body, and last the
// text inside the scrambled form.
TEST_F(TAVSyncProtocolTest, CoverUploadOnTheWire)
{
    CBTestHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setReply("/sync/music",
                    {200, {}, testSyncEncoded(QStringLiteral("<stashworks><response><iserror>0</iserror>"
                                                             "<message>Cover uploaded.</message></response></stashworks>"))});
    const QByteArray image = testSyncJPEG();
    const QString request = TAVSyncService::uploadCoverRequest(testSyncParameters(), QStringLiteral("G3"));
    const TestSyncOutcome outcome = testSyncUpload(request, QStringLiteral("/tmp/front.jpg"), image,
                                                   testSyncParameters(server.url(QStringLiteral("/sync/music"))));
    ASSERT_EQ(server.requests().size(), 1);
    const CBTestHttpServer::Request& sent = server.requests().first();
    EXPECT_EQ(sent.header("Content-Type"), QByteArrayLiteral("multipart/form-data; boundary=---------------------------2dd40x71w95"));
    // The body has binary data, so the length has to count its bytes exactly.
    EXPECT_EQ(sent.header("Content-Length"), QByteArray::number(sent.body.size()));
    // The q part carries the scrambled request: read it back.
    const QByteArray head = QByteArrayLiteral("-----------------------------2dd40x71w95\n"
                                              "Content-Disposition: form-data; name=\"q\"\n\n");
    ASSERT_TRUE(sent.body.startsWith(head));
    // The scrambled text runs from the end of the part's header to the next line feed; Base64
    // without line breaks cannot contain one.
    const QByteArray scrambled = sent.body.mid(head.size(), sent.body.indexOf('\n', head.size()) - head.size());
    // Rebuilds the body around the scrambled text that was really sent, so everything else, image
    // included, is compared byte for byte without scrambling the request a second time.
    EXPECT_EQ(sent.body, TAVSyncService::coverUploadBody(QString::fromLatin1(scrambled), QStringLiteral("/tmp/front.jpg"),
                                                         QStringLiteral("image/jpeg"), image)
                             .body);
    const std::optional<QString> inner = testSyncUnscrambled(QString::fromLatin1(scrambled));
    ASSERT_TRUE(inner);
    EXPECT_EQ(*inner, request);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.response.isError);
    EXPECT_EQ(outcome.response.responseMessage, QStringLiteral("Cover uploaded."));
}

// The first rows get an answer from the server; the refusal at the end comes from the client
// itself, before any connection.
TEST_F(TAVSyncProtocolTest, CoverUploadReplies)
{
    const struct
    {
        const char* name;
        QByteArray body;
        bool isError;
        int code;
        const char* message;
    } cases[] = {
        // Unlike the form exchange, the raw text never becomes the message.
        {"HTML page", QByteArrayLiteral("<html>502 Bad Gateway</html>"), true, 1, "Invalid XML received"},
        {"empty", QByteArray(), true, 1, "Invalid XML received"},
        {"iserror", testSyncEncoded(QStringLiteral("<stashworks><response><iserror>1</iserror><code>4</code>"
                                                   "<message>The image is too large.</message></response></stashworks>")),
         true, 4, "The image is too large."},
    };
    CBTestHttpServer server;
    ASSERT_TRUE(server.isListening());
    for (const auto& c : cases) {
        server.setReply("/sync/music", {200, {}, c.body});
        const TestSyncOutcome outcome = testSyncUpload(QStringLiteral("<x/>"), QStringLiteral("a.png"), QByteArray("P"),
                                                       testSyncParameters(server.url(QStringLiteral("/sync/music"))));
        EXPECT_EQ(outcome.calls, 1) << c.name;
        EXPECT_EQ(outcome.response.isError, c.isError) << c.name;
        EXPECT_EQ(outcome.response.responseCode, c.code) << c.name;
        EXPECT_EQ(outcome.response.responseMessage, QString::fromUtf8(c.message)) << c.name;
    }
    // An unknown image type is refused before anything goes out.
    const qsizetype before = server.requests().size();
    // The capitals in the ending give no content type, hence code 123 and its own message. The
    // completion still runs once, as with any other failure.
    const TestSyncOutcome refused = testSyncUpload(QStringLiteral("<x/>"), QStringLiteral("/covers/A.JPG"), QByteArray("J"),
                                                   testSyncParameters(server.url(QStringLiteral("/sync/music"))));
    EXPECT_EQ(refused.calls, 1);
    EXPECT_TRUE(refused.response.isError);
    EXPECT_EQ(refused.response.responseCode, 123);
    EXPECT_EQ(refused.response.responseMessage, QStringLiteral("Invalid mime type for current image"));
    EXPECT_EQ(server.requests().size(), before);
}

// With a transport set, both kinds of exchange go to it and not to the network. The checks that
// come before sending remain: the .bmp upload is refused with code 123 and never reaches the
// transport.
TEST_F(TAVSyncProtocolTest, TransportSeamReplacesBothExchanges)
{
    // Records the exchanges in the order in which the transport got them.
    QList<TAVSyncExchange> exchanges;
    TAVSyncService::setTransportForTesting(
        [&](const TAVSyncExchange& exchange, const TAVSyncParameters& parameters, const TAVSyncCompletion& completion) {
            exchanges.append(exchange);
            EXPECT_EQ(parameters.username, QStringLiteral("ann&co"));
            completion(QStringLiteral("<reply/>"), TAVSyncResponse::responseWithIsError(false, 0, QStringLiteral("ok")));
        });
    const TestSyncOutcome form = testSyncExchange(QStringLiteral("<form/>"), testSyncParameters());
    const TestSyncOutcome refused = testSyncUpload(QStringLiteral("<cover/>"), QStringLiteral("a.bmp"), QByteArray("B"),
                                                   testSyncParameters());
    const TestSyncOutcome cover = testSyncUpload(QStringLiteral("<cover/>"), QStringLiteral("a.gif"), QByteArray("G"),
                                                 testSyncParameters());
    // Three calls but two exchanges, the form and the .gif cover; the refused .bmp lies between
    // them and leaves no trace.
    ASSERT_EQ(exchanges.size(), 2);
    EXPECT_EQ(exchanges[0].requestXML, QStringLiteral("<form/>"));
    EXPECT_FALSE(exchanges[0].isCoverUpload);
    EXPECT_EQ(exchanges[1].requestXML, QStringLiteral("<cover/>"));
    EXPECT_TRUE(exchanges[1].isCoverUpload);
    // The transport receives the path and the image as the caller gave them, not a finished
    // multipart body.
    EXPECT_EQ(exchanges[1].coverPath, QStringLiteral("a.gif"));
    EXPECT_EQ(exchanges[1].coverData, QByteArray("G"));
    EXPECT_EQ(form.decoded, QStringLiteral("<reply/>"));
    EXPECT_EQ(refused.response.responseCode, 123);
    EXPECT_EQ(cover.response.responseMessage, QStringLiteral("ok"));

    // A transport that answers from the event loop is waited for; one that never answers ends
    // with a time-out instead of leaving the caller without a completion.
    TAVSyncService::setTransportForTesting(
        [](const TAVSyncExchange&, const TAVSyncParameters&, const TAVSyncCompletion& completion) {
            // The completion is captured by value: the reference handed to the transport is no
            // longer good when the timer fires.
            QTimer::singleShot(0, [completion] {
                completion(QStringLiteral("<late/>"), TAVSyncResponse::responseWithIsError(false, 0, QString()));
            });
        });
    const TestSyncOutcome late = testSyncExchange(QStringLiteral("<form/>"), testSyncParameters());
    EXPECT_EQ(late.calls, 1);
    EXPECT_EQ(late.decoded, QStringLiteral("<late/>"));

    // Short, because this exchange can end only by running into the time-out.
    TAVSyncService::setExchangeTimeoutForTesting(50);
    TAVSyncService::setTransportForTesting([](const TAVSyncExchange&, const TAVSyncParameters&, const TAVSyncCompletion&) {});
    const TestSyncOutcome silent = testSyncExchange(QStringLiteral("<form/>"), testSyncParameters());
    EXPECT_EQ(silent.calls, 1);
    EXPECT_TRUE(silent.response.isError);
    // The same general code as for other failures of the connection.
    EXPECT_EQ(silent.response.responseCode, 1);
}

// Fixes what counts as a response: it must be a direct child of the root in well-formed XML. Given
// that, missing parts are harmless, and an empty response element is a success with code 0 and no
// message. Without it the result is an error with code 1, whatever else the text says.
TEST_F(TAVSyncProtocolTest, ParseResponseCases)
{
    const struct
    {
        const char* name;
        QString xml;
        bool isError;
        int code;
        const char* message;
    } cases[] = {
        {"not XML", QStringLiteral("<html><body>Oops"), true, 1, "Invalid XML received"},
        {"empty", QString(), true, 1, "Invalid XML received"},
        {"meta but no response", QStringLiteral("<stashworks><meta><updatecount>9</updatecount></meta></stashworks>"), true, 1,
         "Invalid XML received"},
        {"response not under the root", QStringLiteral("<stashworks><data><response><iserror>0</iserror></response></data>"
                                                       "</stashworks>"),
         true, 1, "Invalid XML received"},
        {"iserror with code and message",
         QStringLiteral("<stashworks><response><iserror>1</iserror><code>5</code><message>An item without a hash.</message>"
                        "</response></stashworks>"),
         true, 5, "An item without a hash."},
        {"success", QStringLiteral("<stashworks><response><iserror>0</iserror><code>0</code><message>R&amp;B</message>"
                                   "</response></stashworks>"),
         false, 0, "R&B"},
        {"empty response", QStringLiteral("<stashworks><response/></stashworks>"), false, 0, ""},
        {"a DTD is refused", QStringLiteral("<!DOCTYPE s [<!ENTITY a \"aaaa\">]><stashworks><response><iserror>0</iserror>"
                                            "<message>&a;</message></response></stashworks>"),
         true, 1, "Invalid XML received"},
    };
    for (const auto& c : cases) {
        // Works on text that is already decoded, so no server is needed. Escapes are resolved
        // once, "R&amp;B" giving "R&B", while a document type declaration makes the whole reply
        // invalid before its entity could be used.
        const TAVSyncResponse response = TAVSyncService::parseResponse(c.xml);
        EXPECT_EQ(response.isError, c.isError) << c.name;
        EXPECT_EQ(response.responseCode, c.code) << c.name;
        EXPECT_EQ(response.responseMessage, QString::fromUtf8(c.message)) << c.name;
    }
}

TEST_F(TAVSyncProtocolTest, StateMetaAndCoverInfoFromReplies)
{
    // The replies carry times without a zone, which are read as local time. A fixed zone makes the
    // result the same on every machine, and it has to be in force before the first reply is
    // parsed.
    CBTimeZoneScope zone("Asia/Tokyo");
    const QString full = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><stashworks><meta><action>getsyncstate</action>"
        "<time>2026-03-04 05:06:07</time><updatecount>42</updatecount><clearcount>2</clearcount>"
        "<user><id>1001</id><name>ann&amp;co</name></user><fullsyncbefore>2025-12-31 23:59:59</fullsyncbefore>"
        "<iscleared>1</iscleared><total>17</total><updates>5</updates><deletes>3</deletes><sizechunk>100</sizechunk>"
        "<sizeupdates>1</sizeupdates><sizedeletes>50</sizedeletes><chunkhighusn>40</chunkhighusn></meta>"
        "<response><iserror>0</iserror></response></stashworks>");
    const TAVSyncStateData state = TAVSyncStateData::syncStateDataWithXML(full);
    EXPECT_EQ(state.time, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    // Tokyo is nine hours ahead of UTC, so 05:06:07 there is 20:06:07 UTC on the day before. This
    // would fail if the text were read as UTC.
    EXPECT_EQ(state.time.toUTC(), QDateTime(QDate(2026, 3, 3), QTime(20, 6, 7), Qt::UTC));
    EXPECT_EQ(state.updateCount, 42);
    EXPECT_EQ(state.fullSyncBefore, QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59)));
    EXPECT_TRUE(state.isCleared);
    EXPECT_EQ(state.total, 17);
    EXPECT_EQ(state.updates, 5);
    EXPECT_EQ(state.deletes, 3);
    EXPECT_EQ(state.userIDString, QStringLiteral("1001"));
    EXPECT_EQ(state.clearCount, 2);
    // The three sizes are easily confused: sizechunk is for items coming down, sizeupdates for
    // changes going up and sizedeletes for deletions going up. The reply gives each a different
    // number, so a swap would show.
    EXPECT_EQ(state.downChunkSize, 100);
    EXPECT_EQ(state.upChangeChunkSize, 1);
    EXPECT_EQ(state.upDeleteChunkSize, 50);

    // The same reply through the other reader. Both must agree on the fields they share, such as
    // the time and the counts.
    const TAVSyncMeta meta = TAVSyncService::parseMeta(full);
    EXPECT_EQ(meta.userID, QStringLiteral("1001"));
    EXPECT_EQ(meta.userName, QStringLiteral("ann&co"));
    EXPECT_EQ(meta.action, QStringLiteral("getsyncstate"));
    EXPECT_EQ(meta.clearCount, 2);
    EXPECT_EQ(meta.updateCount, 42);
    EXPECT_EQ(meta.time, state.time);
    EXPECT_EQ(meta.chunkHighUSN, 40);

    // Missing elements read as empty text; no XML reads as nothing at all.
    for (const QString& sparse : {QStringLiteral("<stashworks><meta><user/></meta></stashworks>"),
                                  QStringLiteral("<stashworks><response/></stashworks>"), QStringLiteral("not xml"),
                                  QString()}) {
        // Each sparse text, from a meta element without content to no text at all, has to give a
        // complete object of defaults. Callers therefore get no error here and learn of a bad
        // reply from parseResponse().
        const TAVSyncStateData empty = TAVSyncStateData::syncStateDataWithXML(sparse);
        EXPECT_FALSE(empty.time.isValid()) << sparse.toStdString();
        EXPECT_EQ(empty.updateCount, 0);
        EXPECT_FALSE(empty.isCleared);
        EXPECT_EQ(empty.total + empty.updates + empty.deletes + empty.clearCount, 0);
        EXPECT_EQ(empty.downChunkSize + empty.upChangeChunkSize + empty.upDeleteChunkSize, 0);
        EXPECT_TRUE(empty.userIDString.isEmpty());
        const TAVSyncMeta none = TAVSyncService::parseMeta(sparse);
        EXPECT_TRUE(none.userID.isEmpty() && none.userName.isEmpty() && none.action.isEmpty());
        EXPECT_EQ(none.clearCount + none.updateCount + none.chunkHighUSN, 0);
        EXPECT_FALSE(none.time.isValid());
    }

    const TAVSyncParameters parameters = testSyncParameters();
    // The parameters supply the tag names that lead to the item. Only the first item of the list
    // counts: the second has a cover too, and its value must not appear.
    const TAVSyncCoverInfo cover = TAVSyncCoverInfo::coverInfoFromUpdateReply(
        QStringLiteral("<stashworks><response><iserror>0</iserror></response><data><musicinfo><musiclist>"
                       "<music><hash>H</hash><coverfront>http://c/1</coverfront><coverfrontlarge>http://c/1L"
                       "</coverfrontlarge><coverfrontfilesize>1166</coverfrontfilesize><coverfrontfilesizelarge>2000"
                       "</coverfrontfilesizelarge><coverfrontdefault>http://c/d</coverfrontdefault>"
                       "<coverfrontfilesizedefault>99</coverfrontfilesizedefault></music>"
                       "<music><coverfront>second</coverfront></music></musiclist></musicinfo></data></stashworks>"),
        parameters);
    EXPECT_EQ(cover.coverFront, QStringLiteral("http://c/1"));
    EXPECT_EQ(cover.coverFrontLarge, QStringLiteral("http://c/1L"));
    EXPECT_EQ(cover.coverFrontFileSize, 1166);
    EXPECT_EQ(cover.coverFrontFileSizeLarge, 2000);
    EXPECT_EQ(cover.coverFrontDefault, QStringLiteral("http://c/d"));
    EXPECT_EQ(cover.coverFrontFileSizeDefault, 99);
    EXPECT_TRUE(cover.hasDefaultCover());

    for (const QString& sparse : {QStringLiteral("<stashworks><data><musicinfo><musiclist><music><hash>H</hash></music>"
                                                 "</musiclist></musicinfo></data></stashworks>"),
                                  QStringLiteral("<stashworks><data><musiclist><music><coverfront>x</coverfront></music>"
                                                 "</musiclist></data></stashworks>"),
                                  QStringLiteral("garbage")}) {
        // The texts fail in different ways: an item without cover elements, a list that is not
        // inside its musicinfo element, and no XML. The second shows that the whole path is
        // followed and that a matching tag elsewhere is not enough.
        const TAVSyncCoverInfo none = TAVSyncCoverInfo::coverInfoFromUpdateReply(sparse, parameters);
        EXPECT_TRUE(none.coverFront.isEmpty() && none.coverFrontLarge.isEmpty() && none.coverFrontDefault.isEmpty())
            << sparse.toStdString();
        EXPECT_EQ(none.coverFrontFileSize + none.coverFrontFileSizeLarge + none.coverFrontFileSizeDefault, 0);
        EXPECT_FALSE(none.hasDefaultCover());
    }
    // A null element is allowed and gives the same empty values.
    EXPECT_EQ(TAVSyncCoverInfo::syncCoverInfoWithCollectibleElement(nullptr).coverFrontFileSize, 0);
}

// The scan cuts items out of the reply as text, from the exact opening tag to the closing one, and
// then parses each piece by itself. That is why one damaged item does not cost the others, and why
// musiclist is not mistaken for music.
TEST_F(TAVSyncProtocolTest, ChunkScan)
{
    // Has an escape in its title: the item's XML must be kept as it was sent, not parsed and
    // written again.
    const QString first = QStringLiteral("<music><hash>A1</hash><usn>4</usn><deleted>0</deleted><title>R&amp;B</title></music>");
    const QString second = QStringLiteral("<music><hash>A2</hash><usn>6</usn><deleted>1</deleted></music>");
    const struct
    {
        const char* name;
        QString reply;
        // The expected pieces, with GUIDs, update numbers and deletion marks in step with them.
        // The unterminated third item is left out, whereas a piece that has both tags but does not
        // parse is kept with a null GUID, 0 and false.
        QStringList xml;
        QStringList guids;
        QList<int> usns;
        QList<bool> deleted;
    } cases[] = {
        {"two items and a third unterminated",
         QStringLiteral("<stashworks><meta><chunkhighusn>6</chunkhighusn></meta><data><musicinfo><musiclist>") + first
             + second + QStringLiteral("<music><hash>A3</hash><usn>7</usn></musiclist></musicinfo></data></stashworks>"),
         {first, second}, {QStringLiteral("A1"), QStringLiteral("A2")}, {4, 6}, {false, true}},
        {"an opening tag with attributes is not found",
         QStringLiteral("<musiclist><music id=\"1\"><hash>B1</hash><usn>3</usn></music>") + second
             + QStringLiteral("</musiclist>"),
         {second}, {QStringLiteral("A2")}, {6}, {true}},
        {"no items", QStringLiteral("<stashworks><data><musicinfo><musiclist/></musicinfo></data></stashworks>"), {}, {}, {}, {}},
        {"an item that does not parse is kept with empty values",
         QStringLiteral("<music><hash>C1</hash><usn>2</music>"), {QStringLiteral("<music><hash>C1</hash><usn>2</music>")},
         {QString()}, {0}, {false}},
    };
    for (const auto& c : cases) {
        const QList<TAVSyncItem> items = TAVSyncItem::itemsInChunkReply(c.reply, QStringLiteral("music"));
        // Stops the test on a wrong count, since the loop below uses one index for all the
        // expected lists.
        ASSERT_EQ(items.size(), c.xml.size()) << c.name;
        for (qsizetype i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].xml, c.xml[i]) << c.name << " " << i;
            EXPECT_EQ(items[i].guid, c.guids[i]) << c.name << " " << i;
            EXPECT_EQ(items[i].usn, c.usns[i]) << c.name << " " << i;
            EXPECT_EQ(items[i].isDeleted, c.deleted[i]) << c.name << " " << i;
        }
    }
}

// Server dates have one fixed form and no zone, and the rules of the local zone for that day
// apply, not one offset for the whole year.
TEST_F(TAVSyncProtocolTest, ServerDatesInLocalTime)
{
    CBTimeZoneScope zone("America/New_York");
    const QDateTime winter = TAVSyncService::formatServerDate(QStringLiteral("2026-01-15 08:30:00"));
    ASSERT_TRUE(winter.isValid());
    // New York is five hours behind UTC in winter, so 08:30 is 13:30 UTC. In summer it is four
    // hours behind, which gives 12:30 below.
    EXPECT_EQ(winter.toUTC(), QDateTime(QDate(2026, 1, 15), QTime(13, 30), Qt::UTC));
    const QDateTime summer = TAVSyncService::formatServerDate(QStringLiteral("2026-07-15 08:30:00"));
    EXPECT_EQ(summer.toUTC(), QDateTime(QDate(2026, 7, 15), QTime(12, 30), Qt::UTC));
    // Nearly right forms are refused and not guessed at: a T as separator, missing seconds, the
    // day first, no text, and a month 13 in an otherwise correct form. The result is then an
    // invalid date.
    for (const char* text : {"2026-01-15T08:30:00", "2026-01-15 08:30", "15.01.2026 08:30:00", "", "2026-13-01 00:00:00"})
        EXPECT_FALSE(TAVSyncService::formatServerDate(QString::fromLatin1(text)).isValid()) << text;
}

// Checks that the factories put each argument into the right field, which matters because several
// neighbouring arguments have the same type.
TEST_F(TAVSyncProtocolTest, ValueFactories)
{
    const TAVSyncParameters parameters = testSyncParameters(QUrl(QStringLiteral("http://h/sync/music")));
    EXPECT_EQ(parameters.syncURL, QUrl(QStringLiteral("http://h/sync/music")));
    EXPECT_EQ(parameters.lastUpdateCount, 7);
    EXPECT_EQ(parameters.clearCount, 2);
    EXPECT_EQ(parameters.dataSetVersion, 3);
    EXPECT_EQ(parameters.xmlInfoTagName, QStringLiteral("musicinfo"));
    // Gives a copy that differs in the one count, so that a sync can go on from a later number
    // without touching the parameters it was given.
    const TAVSyncParameters later = parameters.withLastUpdateCount(12);
    EXPECT_EQ(later.lastUpdateCount, 12);
    EXPECT_EQ(later.username, parameters.username);
    EXPECT_EQ(later.appVersion, parameters.appVersion);
    const TAVSyncItem item = TAVSyncItem::initWithXML(QStringLiteral("<music/>"), QStringLiteral("G"), true, 9);
    EXPECT_EQ(item.guid, QStringLiteral("G"));
    EXPECT_TRUE(item.isDeleted);
    EXPECT_EQ(item.usn, 9);
    EXPECT_EQ(TAVSyncService::escapeXML(QStringLiteral("a&b")), QStringLiteral("a&amp;b"));
    // In spite of its name this escapes as well: "a<b" becomes "a&lt;b".
    EXPECT_EQ(TAVSyncService::usescapeXML(QStringLiteral("a<b")), QStringLiteral("a&lt;b"));
    // The accented letter takes the text outside ASCII; scrambling has to cope with it and give a
    // value.
    const std::optional<QString> scrambled = TAVSyncService::mangleString(QStringLiteral("<x>\u00e9</x>"));
    ASSERT_TRUE(scrambled);
    EXPECT_FALSE(TAVSyncService::unMangleString(QStringLiteral("not base64 !")).has_value());
    // Reads the plain zipped form in which replies come, with no leading letters and no rotation.
    // It is therefore not the inverse of mangleString(), and scrambled requests have to be read
    // another way, as testSyncUnscrambled() does.
    EXPECT_EQ(TAVSyncService::unMangleString(CBString::zippedString(QStringLiteral("<r/>")).value()),
              QStringLiteral("<r/>"));
}

// ---- Through the service emulator, as the engine calls it: on a worker thread ----

class TAVSyncProtocolEmulatorTest : public CBEmulatorSuite<::testing::Test>
{
protected:
    void SetUp() override { useEmulator(); }
    // The transport belongs to the service and not to the fixture, so one left set would divert
    // the exchanges of later tests from the emulator.
    void TearDown() override { TAVSyncService::setTransportForTesting(nullptr); }

    TAVSyncParameters parameters(const QString& user, const QString& password) const
    {
        // A last update count of 0 asks for everything since the beginning, which is why the state
        // below reports as many updates as items, three of each.
        return testSyncParameters(s_emulator->url(QStringLiteral("/sync/music")), user, password).withLastUpdateCount(0);
    }
};

// The exchanges run off the main thread, one after another, and so have to manage their waiting
// without the main thread's event loop. The results are examined only after the worker has ended.
TEST_F(TAVSyncProtocolEmulatorTest, SyncStateAndCoverUploadOnAWorker)
{
    ASSERT_TRUE(s_emulator->loadCloudState({{"fixture", "cloud_state.json"}})) << s_emulator->errorString().toStdString();
    const TAVSyncParameters sync = parameters(QStringLiteral("ann&co"), QStringLiteral("secret"));
    const QByteArray image = testSyncJPEG();
    // Written by the worker and read after join(), which orders the two, so no lock is needed. It
    // also keeps the ASSERTs on the main thread, where they can leave the test.
    TestSyncOutcome state;
    TestSyncOutcome cover;
    TestSyncOutcome wrongPassword;
    std::thread worker([&] {
        state = testSyncExchange(TAVSyncService::syncStateRequest(sync), sync);
        cover = testSyncUpload(TAVSyncService::uploadCoverRequest(sync, QStringLiteral("A1B2C3D4-0003")),
                               QStringLiteral("/covers/green.jpg"), image, sync);
        // The user exists but the password is wrong, so the refusal must come from the service's
        // check of the digest.
        const TAVSyncParameters wrong = parameters(QStringLiteral("ann&co"), QStringLiteral("public"));
        wrongPassword = testSyncExchange(TAVSyncService::syncStateRequest(wrong), wrong);
    });
    // Needed before any result is read, and also because a std::thread destroyed while joinable
    // ends the program.
    worker.join();

    ASSERT_FALSE(state.response.isError) << state.response.responseMessage.toStdString();
    const TAVSyncStateData data = TAVSyncStateData::syncStateDataWithXML(state.decoded);
    // These numbers come from the loaded fixture and change with it.
    EXPECT_EQ(data.total, 3);
    EXPECT_EQ(data.updateCount, 3);
    EXPECT_EQ(data.updates, 3);
    EXPECT_EQ(data.downChunkSize, 100);
    EXPECT_TRUE(data.time.isValid());
    EXPECT_FALSE(data.userIDString.isEmpty());

    ASSERT_FALSE(cover.response.isError) << cover.response.responseMessage.toStdString();
    EXPECT_EQ(cover.response.responseMessage, QStringLiteral("Cover uploaded."));
    // The state request saw 3, so the upload has raised the account's count by one.
    EXPECT_EQ(TAVSyncService::parseMeta(cover.decoded).updateCount, 4);
    const std::optional<QJsonObject> cloud = s_emulator->cloudState();
    ASSERT_TRUE(cloud) << s_emulator->errorString().toStdString();
    // Makes sure the item was there at all; without it, a missing hash would let the loop pass
    // with nothing checked.
    bool found = false;
    for (const QJsonValue& item : (*cloud)[QStringLiteral("items")].toArray()) {
        if (item[QStringLiteral("hash")].toString() != QStringLiteral("A1B2C3D4-0003"))
            continue;
        found = true;
        // The stored size equals the size of the image sent, so no byte was lost or added on the
        // way through the multipart body.
        EXPECT_EQ(item[QStringLiteral("cover")][QStringLiteral("size")].toInt(), image.size());
        EXPECT_EQ(item[QStringLiteral("cover")][QStringLiteral("name")].toString(), QStringLiteral("green.jpg"));
        EXPECT_EQ(item[QStringLiteral("cover")][QStringLiteral("contentType")].toString(), QStringLiteral("image/jpeg"));
    }
    EXPECT_TRUE(found);

    EXPECT_TRUE(wrongPassword.response.isError);
    // A refusal by the service keeps the service's own code and message, unlike the general code 1
    // for failures on the way.
    EXPECT_EQ(wrongPassword.response.responseCode, 2);
    EXPECT_EQ(wrongPassword.response.responseMessage, QStringLiteral("Invalid user name or password."));
}

TEST_F(TAVSyncProtocolEmulatorTest, UserNameOutsideLatinRoundTrips)
{
    // Characters outside Latin-1 test the encoding in both directions, and the ampersand between
    // them tests the escaping in the same name.
    const QString name = QStringLiteral("\u5C71\u7530 & \u82B1\u5B50");
    // The account entry goes in beside the fixture, so the emulator knows a user with this name
    // and the id the test expects back.
    ASSERT_TRUE(s_emulator->loadCloudState({{"fixture", "cloud_state.json"},
                                            {"account", QJsonObject{{"name", name}, {"password", "secret"}, {"id", "1001"}}}}))
        << s_emulator->errorString().toStdString();
    const TAVSyncParameters sync = parameters(name, QStringLiteral("secret"));
    const TestSyncOutcome state = testSyncExchange(TAVSyncService::syncStateRequest(sync), sync);
    ASSERT_FALSE(state.response.isError) << state.response.responseMessage.toStdString();
    const TAVSyncMeta meta = TAVSyncService::parseMeta(state.decoded);
    // The name has gone out escaped and scrambled and come back in a zipped reply, and it must be
    // equal after both conversions.
    EXPECT_EQ(meta.userName, name);
    EXPECT_EQ(meta.userID, QStringLiteral("1001"));
    EXPECT_EQ(TAVSyncStateData::syncStateDataWithXML(state.decoded).userIDString, QStringLiteral("1001"));
    const auto log = s_emulator->requestLog();
    ASSERT_TRUE(log) << s_emulator->errorString().toStdString();
    ASSERT_FALSE(log->isEmpty());
    // The log holds the request as the emulator decoded it, so this checks what was sent and not
    // only what came back. The ampersand must be escaped, and the other characters must stand as
    // themselves, not as numeric references.
    EXPECT_TRUE(log->last()[QStringLiteral("text")].toString().contains(QStringLiteral("<name>\u5C71\u7530 &amp; \u82B1\u5B50</name>")))
        << log->last()[QStringLiteral("text")].toString().toStdString();
}
