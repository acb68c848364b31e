// The web services' envelope: the actions by code, the reply's outcome as read, and the envelope
// posted scrambled.
#include "CBLookupFixture.h"
#include "CBMemoryCredentials.h"
#include "CBTestHttpServer.h"
#include "cloudsync/CBAccountManager.h"
#include "lookup/CBTAVConnectXML.h"
#include "network/CBURLConnection.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// Keeps what the delegate call delivered, so a test can wait on the finish count and check the
// rest afterwards. The failure is reduced to a flag inside the call, so no pointer to it is held.
struct CBEnvelopeRecorder : CBURLConnectionDelegate
{
    void connectionDidFinishLoadingData(CBURLConnection*, const QByteArray& received, const CBURLError* failure) override
    {
        ++finishes;
        data = received;
        failed = failure != nullptr;
    }
    int finishes = 0;
    QByteArray data;
    bool failed = false;
};

// The request form undone by hand: the last six characters back to the front, Base64, the ten
// letters dropped, raw inflate.
QString envelopeUnscrambledByHand(const QByteArray& scrambled)
{
    // With twelve characters, "abcdefUVWXYZ" becomes "UVWXYZabcdef".
    const QByteArray base64 = scrambled.right(6) + scrambled.left(scrambled.size() - 6);
    // Strict decoding gives an empty array at the first illegal character, where the lenient
    // default would skip it. Empty input then never reaches the end of a stream below, so a
    // malformed envelope comes out as empty text.
    const QByteArray packed = QByteArray::fromBase64(base64, QByteArray::AbortOnBase64DecodingErrors).mid(10);
    z_stream stream{};
    // Negative window bits tell zlib to expect raw deflate data, with no zlib header or checksum,
    // and a window of 2^15 bytes.
    if (inflateInit2(&stream, -15) != Z_OK)
        return {};
    // The one inflate call has to fit the whole text into this 1 MiB; a longer text does not reach
    // Z_STREAM_END and is returned as empty.
    QByteArray out(1 << 20, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    // total_out cuts off the unused zero bytes behind the text. A damaged or incomplete stream is
    // cut to nothing, so partial output cannot pass for an envelope.
    out.truncate(result == Z_STREAM_END ? static_cast<int>(stream.total_out) : 0);
    inflateEnd(&stream);
    return QString::fromUtf8(out);
}

} // namespace

TEST(CBTAVConnectXMLTest, ActionTextsByCode)
{
    // Code 6 is a gap inside the range, while 12 and -1 lie just past its two ends; all three must
    // give an empty text.
    const std::pair<int, const char*> cases[] = {
        {0, "init"},          {1, "getsyncstate"}, {2, "getsyncchunk"},  {3, "update"},
        {4, "delete"},        {5, "uploadcover"},  {6, ""},              {7, "searchimages"},
        {8, "imagelink"},     {9, "missingisbn"},  {10, "missingbarcode"}, {11, "formats"},
        {12, ""},             {-1, ""},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(CBTAVConnectXML::actionString(code), QLatin1String(text)) << code;
}

TEST(CBTAVConnectXMLTest, RepliesAreReadAsTheirOutcome)
{
    struct Case
    {
        const char* name;
        const char* reply;
        bool parsed;
        const char* isError; // nullptr: no outcome keys
        // Compared only when isError is set.
        const char* returnCode;
    };
    // A missing or empty value reads as "0", but without a response under the stashworks root
    // there are no outcome keys at all. In the entity case the XML parser turns &amp;#51; into
    // &#51;, and a second decoding turns that into the character 3.
    const Case cases[] = {
        {"empty text", "", false, nullptr, nullptr},
        {"not XML", "<html>oops", false, nullptr, nullptr},
        {"an empty root", "<stashworks/>", true, nullptr, nullptr},
        {"another root", "<response><iserror>1</iserror></response>", true, nullptr, nullptr},
        {"an error without a code", "<stashworks><response><iserror>1</iserror></response></stashworks>", true, "1", "0"},
        {"empty values", "<stashworks><response><iserror/><code></code></response></stashworks>", true, "0", "0"},
        {"the last response counts",
         "<stashworks><response><iserror>1</iserror><code>4</code></response>"
         "<response><iserror>0</iserror><code>2</code></response></stashworks>",
         true, "0", "2"},
        {"entities decoded", "<stashworks><response><code>&amp;#51;</code></response></stashworks>", true, "0", "3"},
        // An external entity is never fetched or expanded.
        {"no external entity",
         "<!DOCTYPE stashworks [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
         "<stashworks><response><code>&x;</code></response></stashworks>",
         true, "0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QVariantMap> result = CBTAVConnectXML::parseResult(QString::fromUtf8(c.reply));
        ASSERT_EQ(result.has_value(), c.parsed);
        if (!result)
            continue;
        // The reply's text is handed back unchanged beside the outcome.
        EXPECT_EQ(result->value(QStringLiteral("xml")).toString(), QString::fromUtf8(c.reply));
        if (!c.isError) {
            // One entry means that only "xml" is there. Looking up the other keys would not show
            // this, since a missing key and an empty value both read as empty text.
            EXPECT_EQ(result->size(), 1);
            continue;
        }
        EXPECT_EQ(result->value(QStringLiteral("isError")).toString(), QLatin1String(c.isError));
        EXPECT_EQ(result->value(QStringLiteral("returnCode")).toString(), QLatin1String(c.returnCode));
    }
}

TEST(CBTAVConnectXMLTest, TheEnvelopeIsPostedScrambled)
{
    CBTestHttpServer server;
    ASSERT_TRUE(server.isListening());
    const QByteArray answer = "<stashworks><response><iserror>0</iserror></response></stashworks>";
    server.setReply("/sync", {200, {}, answer});
    QString xml;
    // Header, data and footer are appended to the same string, so they have to be written in this
    // order. The é checks that the text travels as UTF-8, and the &amp; has to come back still
    // escaped.
    CBTAVConnectXML::writeConnectXMLHeader(xml, 11, false);
    xml += QStringLiteral("<data>café &amp; more</data>");
    CBTAVConnectXML::writeConnectXMLFooter(xml);

    // Declared before the connection, so it is destroyed after it and the delegate pointer stays
    // valid for the connection's whole life.
    CBEnvelopeRecorder recorder;
    const std::unique_ptr<CBURLConnection> connection =
        CBTAVConnectXML::sendTAVXML(xml, server.url(QStringLiteral("/sync")), &recorder);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(processEventsUntil([&] { return recorder.finishes > 0; }));
    EXPECT_FALSE(recorder.failed);
    EXPECT_EQ(recorder.data, answer);

    ASSERT_EQ(server.requests().size(), 1);
    const CBTestHttpServer::Request& request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    ASSERT_TRUE(request.body.startsWith("q="));
    // The announced length covers the whole form body, including the leading "q=".
    EXPECT_EQ(request.header("Content-Length").toInt(), request.body.size());
    // The value is used without percent-decoding. A body sent with %2B for a plus sign would fail
    // the strict Base64 step and compare as empty text.
    EXPECT_EQ(envelopeUnscrambledByHand(request.body.mid(2)), xml);
}

class CBTAVConnectXMLUserTest : public CBLookupFixture
{
};

// The user block, only for a signed-in account: between the data-set version and the action, the
// name escaped, the password only as its digest.
TEST_F(CBTAVConnectXMLUserTest, TheSignedInAccountIsWrittenAsNameAndPasswordDigest)
{
    CBMemoryCredentials keychain;
    // The account manager is shared by the whole process, so it is pointed at the local keychain
    // first and then reset, to start signed out.
    CBCredentialLookup* previousKeychain = CBCredentialLookup::install(&keychain);
    CBAccountManager& account = CBAccountManager::sharedManager();
    account.reset();
    QString signedOut;
    CBTAVConnectXML::writeConnectXMLHeader(signedOut, 7, true);
    account.setTavuserName(QStringLiteral("ann&co"));
    account.setTavpassword(QStringLiteral("secret"));
    // EXPECT rather than ASSERT: a failure must still reach the clean-up below, or the lookup
    // would keep pointing at a keychain that is gone after the test.
    EXPECT_TRUE(account.saveLogin());
    QString signedIn;
    CBTAVConnectXML::writeConnectXMLHeader(signedIn, 7, true);
    account.reset();
    CBCredentialLookup::install(previousKeychain);

    // This also proves that the marker replaced below exists; without it the replacement would
    // change nothing and the expected text would lack the user block.
    EXPECT_TRUE(signedOut.contains(QStringLiteral("</datasetversion><action>searchimages</action>"))) << signedOut.toStdString();
    QString expected = signedOut;
    expected.replace(QStringLiteral("</datasetversion><action>"),
                     QStringLiteral("</datasetversion><user><name>ann&amp;co</name>"
                                    "<password>5ebe2294ecd0e0f08eab7690d2a6ee69</password></user><action>"));
    EXPECT_EQ(signedIn, expected);
}
