// The requests of the web-collection comparison as bytes: the meta block, the documents of each
// action, the "&q=" form, the LF-only multipart cover body and the request of each action.

#include "cloudsync/CBConnectProtocol.h"
#include "foundation/MD5.h"

#include <gtest/gtest.h>

namespace {

// Builds the same identity on each call, so documents made by separate calls can be compared as
// exact text.
CBConnectIdentity cbTestIdentity()
{
    CBConnectIdentity identity;
    identity.appName = QStringLiteral("Music");
    identity.major = 3;
    identity.minor = 1;
    identity.build = 7;
    // Holds an ampersand and both angle brackets, the characters that would break the XML if they
    // were copied in as they are.
    identity.userName = QStringLiteral("ann&co <x>");
    identity.passwordDigest = MD5::MD5DigestHex(QByteArrayLiteral("secret"));
    // A loopback address that is only compared, as these tests build requests without sending
    // them.
    identity.endpoint = QUrl(QStringLiteral("http://127.0.0.1:9/sync/music"));
    return identity;
}

// The expected block for cbTestIdentity, with %1 standing for the action. It shows 3, 1 and 7
// joined as 3.1.7, the escaped name, and the MD5 digest in place of the password.
const QString kTestMeta = QStringLiteral(
    "<meta><appname>Music</appname><appversion>3.1.7</appversion><platform>M</platform>"
    "<user><name>ann&amp;co &lt;x&gt;</name><password>5ebe2294ecd0e0f08eab7690d2a6ee69</password></user>"
    "<action>%1</action></meta>");
// The space before the closing mark and the line feed after it are part of the exact text being
// compared.
const QString kTestDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n");

} // namespace

// Checks both ways to build the block: from an action name and from a direction number.
TEST(CBConnectProtocol, MetaBlockEscapesTheNameAndCarriesOnlyTheDigest)
{
    const QString meta = CBConnectProtocol::makeXMLHeaderWithAction(cbTestIdentity(), QStringLiteral("fetchup"));
    EXPECT_EQ(meta, kTestMeta.arg(QStringLiteral("fetchup")));
    // Guards against the password itself slipping into the block beside its digest.
    EXPECT_FALSE(meta.contains(QStringLiteral("secret")));
    // Direction 0 maps to fetchup and 1 to fetchdown; swapping them would reverse which way a sync
    // runs.
    EXPECT_EQ(CBConnectProtocol::makeXMLHeaderForDirection(cbTestIdentity(), 0), kTestMeta.arg(QStringLiteral("fetchup")));
    EXPECT_EQ(CBConnectProtocol::makeXMLHeaderForDirection(cbTestIdentity(), 1), kTestMeta.arg(QStringLiteral("fetchdown")));
}

// Pins the complete text, since a fetch carries no items and its data element stays present but
// empty.
TEST(CBConnectProtocol, FetchDocumentIsDeclarationRootMetaAndEmptyData)
{
    EXPECT_EQ(CBConnectProtocol::fetchDocument(cbTestIdentity(), QStringLiteral("fetchcoverup")),
              kTestDeclaration + QStringLiteral("<stashworks>") + kTestMeta.arg(QStringLiteral("fetchcoverup"))
                  + QStringLiteral("<data></data></stashworks>"));
}

// All three groups are written in the fixed order updates, inserts, deletes. A group without
// entries keeps its musicinfo and musiclist wrappers instead of being dropped.
TEST(CBConnectProtocol, UpdateWithOnlyInsertsKeepsEmptyUpdatesAndDeletes)
{
    const QString document = CBConnectProtocol::updateDocument(
        cbTestIdentity(), {}, {QStringLiteral("<music><hash>N1</hash></music>"), QStringLiteral("<music><hash>N2</hash></music>")}, {});
    EXPECT_EQ(document, kTestDeclaration + QStringLiteral("<stashworks>") + kTestMeta.arg(QStringLiteral("update"))
                            + QStringLiteral("<data><updates><musicinfo><musiclist></musiclist></musicinfo></updates>"
                                             "<inserts><musicinfo><musiclist><music><hash>N1</hash></music>"
                                             "<music><hash>N2</hash></music></musiclist></musicinfo></inserts>"
                                             "<deletes><musicinfo><musiclist></musiclist></musicinfo></deletes>"
                                             "</data></stashworks>"));
}

// Updates and inserts are passed as finished XML, while deletes are bare hashes that the function
// wraps and escapes itself.
TEST(CBConnectProtocol, DeletesListTheHashesInOrderAndLeaveOutEmptyOnes)
{
    const QString document = CBConnectProtocol::updateDocument(
        cbTestIdentity(), {QStringLiteral("<music><hash>U</hash></music>")}, {},
        {QStringLiteral("D2"), QString(), QStringLiteral("D1&")});
    // The updates group is followed directly by an empty inserts group, so the change has not
    // ended up in the wrong place.
    EXPECT_TRUE(document.contains(QStringLiteral("<updates><musicinfo><musiclist><music><hash>U</hash></music>"
                                                 "</musiclist></musicinfo></updates><inserts><musicinfo><musiclist>"
                                                 "</musiclist></musicinfo></inserts>")));
    // D2 stays ahead of D1, so the list is not sorted; the null hash between them leaves no empty
    // element; and "D1&" becomes "D1&amp;".
    EXPECT_TRUE(document.endsWith(QStringLiteral("<deletes><musicinfo><musiclist><music><hash>D2</hash></music>"
                                                 "<music><hash>D1&amp;</hash></music></musiclist></musicinfo>"
                                                 "</deletes></data></stashworks>")));
}

// A cover needs an item to belong to, so an empty hash gives no document and callers must check
// the optional first.
TEST(CBConnectProtocol, CoverDocumentNamesTheHashAndIsNoneWithoutOne)
{
    EXPECT_FALSE(CBConnectProtocol::coverDocument(cbTestIdentity(), QString()));
    const std::optional<QString> document = CBConnectProtocol::coverDocument(cbTestIdentity(), QStringLiteral("A1"));
    // Fatal, as the document is dereferenced in the comparison below.
    ASSERT_TRUE(document);
    EXPECT_EQ(*document, kTestDeclaration + QStringLiteral("<stashworks>") + kTestMeta.arg(QStringLiteral("uploadcover"))
                             + QStringLiteral("<data><musicinfo><musiclist><music><hash>A1</hash></music>"
                                              "</musiclist></musicinfo></data></stashworks>"));
}

// Checks the shape of the form only; that the service can decode it is tested against the emulator
// in CBConnectHTTPTest.
TEST(CBConnectProtocol, FormBodyIsAmpersandQAndPlainBase64)
{
    const std::optional<QByteArray> body = CBConnectProtocol::formBody(QStringLiteral("<stashworks/>"));
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->startsWith("&q="));
    // Skips the three characters of "&q=" to leave just the encoded document.
    const QByteArray scrambled = body->mid(3);
    EXPECT_FALSE(scrambled.isEmpty());
    // The percent sign is not among the accepted characters, so a body whose plus, slash or equals
    // sign had been percent-encoded would fail here. The cast is needed because isalnum is
    // undefined for negative char values.
    for (const char c : scrambled)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=') << c;
}

// Compares every byte, so a stray carriage return, a missing blank line or a changed field order
// is caught.
TEST(CBConnectProtocol, MultipartBodyIsByteExactWithLineFeedsOnly)
{
    // The image holds a carriage return and line feed of its own, which must pass through
    // untouched although the lines around it end in a line feed alone. The explicit length of 6
    // makes the byte count independent of any terminator.
    const QByteArray image("\xff\xd8\r\n\xff\xd9", 6);
    const CBConnectMultipart multipart = CBConnectProtocol::multipartCoverBody(
        QStringLiteral("SCRAMBLED+/="), QStringLiteral("front cover.jpg"), QStringLiteral("image/jpeg"), image);
    // The header gives the boundary without the two leading dashes that multipart puts before it
    // on each separator line.
    EXPECT_EQ(multipart.contentType, QByteArrayLiteral("multipart/form-data; boundary=---------------------------2dd40x71w95"));
    // The fields come in order: size limit, encoded document, picture. A blank line parts each
    // field's headers from its value, and the last separator also ends in two dashes to close the
    // body.
    const QByteArray expected = QByteArrayLiteral("-----------------------------2dd40x71w95\n"
                                                  "Content-Disposition: form-data; name=\"MAX_FILE_SIZE\"\n"
                                                  "\n"
                                                  "500000\n"
                                                  "-----------------------------2dd40x71w95\n"
                                                  "Content-Disposition: form-data; name=\"q\"\n"
                                                  "\n"
                                                  "SCRAMBLED+/=\n"
                                                  "-----------------------------2dd40x71w95\n"
                                                  "Content-Disposition: form-data; name=\"picturefile\"; filename=\"front cover.jpg\"\n"
                                                  "Content-Type: image/jpeg\n"
                                                  "\n")
                                + image
                                + QByteArrayLiteral("\n-----------------------------2dd40x71w95--\n");
    EXPECT_EQ(multipart.body, expected);
}

// The quote, the carriage return and the line feed each become one underscore, so the name remains
// a single quoted value: a"b followed by CR and LF turns into a_b__ and the rest stays on the same
// line.
TEST(CBConnectProtocol, MultipartFileNameCannotBreakItsHeaderLine)
{
    const CBConnectMultipart multipart = CBConnectProtocol::multipartCoverBody(
        QStringLiteral("Q"), QStringLiteral("a\"b\r\nX-Evil: 1.jpg"), QStringLiteral("image/jpeg"), QByteArray("I"));
    EXPECT_TRUE(multipart.body.contains("filename=\"a_b__X-Evil: 1.jpg\"\nContent-Type: image/jpeg\n"));
}

// Two lookups share the rows. They agree on known types, but for an unknown one the first answers
// empty while the upload falls back to application/octet-stream, because an uploaded part needs
// some type.
TEST(CBConnectProtocol, ImageTypeFromThePath)
{
    // Upper-case endings have to match too, and an empty path behaves like an unknown type.
    const struct {
        const char* path;
        const char* type;
        const char* uploaded;
    } cases[] = {
        {"/covers/Front.JPG", "image/jpeg", "image/jpeg"},
        {"/covers/a.jpeg", "image/jpeg", "image/jpeg"},
        {"/covers/a.gif", "image/gif", "image/gif"},
        {"/covers/a.PNG", "image/png", "image/png"},
        // Tested in order: jpeg wins over png anywhere in the path.
        {"/covers.png/a.jpg", "image/jpeg", "image/jpeg"},
        {"/covers/a.tiff", "", "application/octet-stream"},
        {"", "", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CBConnectProtocol::imageMimeTypeForPath(QString::fromUtf8(c.path)), QString::fromUtf8(c.type)) << c.path;
        EXPECT_EQ(CBConnectProtocol::uploadMimeTypeForPath(QString::fromUtf8(c.path)), QString::fromUtf8(c.uploaded)) << c.path;
    }
}

// Checks the address, cache policy, time-out and content type of each action's request.
TEST(CBConnectProtocol, RequestOfEachAction)
{
    // Time-outs are in milliseconds: 180000 is three minutes, and fetchcoverup gets four. Only
    // update demands the network, so its answer can never come from a cache.
    const struct {
        const char* action;
        int cache;
        int timeout;
        bool form;
    } cases[] = {
        {"fetchup", QNetworkRequest::PreferNetwork, 180000, true},
        {"fetchdown", QNetworkRequest::PreferNetwork, 180000, true},
        {"fetchcoverup", QNetworkRequest::PreferNetwork, 240000, true},
        {"update", QNetworkRequest::AlwaysNetwork, 180000, true},
        // Platform defaults; the multipart sets its own content type.
        {"uploadcover", QNetworkRequest::PreferNetwork, QNetworkRequest().transferTimeout(), false},
    };
    for (const auto& c : cases) {
        const QNetworkRequest request = CBConnectProtocol::requestForAction(cbTestIdentity(), QString::fromUtf8(c.action));
        EXPECT_EQ(request.url(), cbTestIdentity().endpoint) << c.action;
        // The second argument is what an unset attribute counts as, so a request that leaves the
        // cache policy alone passes as PreferNetwork.
        EXPECT_EQ(request.attribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork).toInt(), c.cache)
            << c.action;
        EXPECT_EQ(request.transferTimeout(), c.timeout) << c.action;
        // A header that was never set converts to an empty byte array, which is what uploadcover
        // is expected to give.
        EXPECT_EQ(request.header(QNetworkRequest::ContentTypeHeader).toByteArray(),
                  c.form ? QByteArrayLiteral("application/x-www-form-urlencoded") : QByteArray())
            << c.action;
    }
}
