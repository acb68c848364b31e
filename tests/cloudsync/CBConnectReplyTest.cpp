// Replies of the web collection read into outcomes: every way a reply can fail is told apart
// from success, items are found by their path, and a reply cannot grow through entities.

#include "cloudsync/CBConnectReply.h"
#include "foundation/CBStringEncodings.h"

#include <gtest/gtest.h>

namespace {

// The body as the service sends it: Base64 of the raw deflate of the UTF-8 text.
QByteArray cbTestEncoded(const QString& xml)
{
    // If compression gives nothing, the body becomes empty and reads as Empty, so a case expecting
    // another outcome fails instead of the helper touching a missing value. Base64 is plain ASCII,
    // so toLatin1 loses nothing.
    return CBString::zippedString(xml).value_or(QString()).toLatin1();
}

// A fragment without a root, put in through %1 after the response element. The first title mixes
// an entity, a CDATA section and a character reference; the second item has two hashes and no
// title, so that repeated and missing children can be told apart.
const QString kTestItems = QStringLiteral(
    "<data><musicinfo><musiclist><music><hash>H1</hash><title>Blue &amp; <![CDATA[<Hour>]]> &#233;</title></music>"
    "<music><hash>H2</hash><hash>H2b</hash></music></musiclist></musicinfo></data>");

} // namespace

// The body passes through stages, Base64, inflate, XML parse, then the search for the response
// element, and the outcome names the stage that stopped it. The cases follow that order before
// they turn to the content of the response.
TEST(CBConnectReply, OutcomeOfEachKindOfReply)
{
    using O = CBConnectReply::Outcome;
    // The items count does not depend on the outcome: the reply without a response element is an
    // error, yet its two music elements are still found. An empty message stands for a reply that
    // carried none.
    const struct {
        const char* name;
        QByteArray body;
        O outcome;
        const char* message;
        int items;
    } cases[] = {
        {"empty", QByteArray(), O::Empty, "", 0},
        {"not Base64", QByteArrayLiteral("<html>503 Service Unavailable</html>"), O::NotDecoded, "", 0},
        {"Base64 of no deflate stream", QByteArrayLiteral("SGVsbG8gd29ybGQ="), O::NotDecoded, "", 0},
        {"not XML", cbTestEncoded(QStringLiteral("<stashworks><response>")), O::NotXML, "", 0},
        {"no response", cbTestEncoded(QStringLiteral("<stashworks><meta><revision>1</revision></meta>%1</stashworks>").arg(kTestItems)),
         O::NoResponse, "", 2},
        {"another root", cbTestEncoded(QStringLiteral("<other><response><iserror>1</iserror></response></other>")),
         O::NoResponse, "", 0},
        {"iserror with message",
         cbTestEncoded(QStringLiteral("<stashworks><response><iserror>1</iserror><code>2</code>"
                                      "<message>Invalid user name or password.</message></response></stashworks>")),
         O::ServerError, "Invalid user name or password.", 0},
        {"iserror any number but 0", cbTestEncoded(QStringLiteral("<stashworks><response><iserror> 7x</iserror></response></stashworks>")),
         O::ServerError, "", 0},
        {"ok with items",
         cbTestEncoded(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><stashworks><response><iserror>0</iserror>"
                                      "<message>Found 2 items.</message></response>%1</stashworks>").arg(kTestItems)),
         O::Ok, "Found 2 items.", 2},
        {"iserror missing", cbTestEncoded(QStringLiteral("<stashworks><response><message>Cover uploaded.</message></response></stashworks>")),
         O::Ok, "Cover uploaded.", 0},
        {"a DTD declaring entities",
         cbTestEncoded(QStringLiteral("<!DOCTYPE stashworks [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                                      "<stashworks><response><iserror>0</iserror><message>&b;</message></response></stashworks>")),
         O::NotXML, "", 0},
    };
    for (const auto& c : cases) {
        const CBConnectReply reply = CBConnectReply::read(c.body);
        EXPECT_EQ(reply.outcome(), c.outcome) << c.name;
        // Ok is the one outcome that is no error. An empty or undecodable reply must count as an
        // error too, or it would pass for a collection with no items.
        EXPECT_EQ(reply.isError(), c.outcome != O::Ok) << c.name;
        EXPECT_EQ(reply.message(), QString::fromUtf8(c.message)) << c.name;
        // The path starts below the root element, so it names data first and leaves out
        // stashworks.
        EXPECT_EQ(reply.items(QStringLiteral("data/musicinfo/musiclist/music")).size(), c.items) << c.name;
        // The document is there as soon as the XML parsed, even under another root or with a
        // server error. A body with a DTD is refused as NotXML and leaves no document, so its
        // entities never reach a message.
        EXPECT_EQ(reply.document() != nullptr, c.outcome == O::NoResponse || c.outcome == O::ServerError || c.outcome == O::Ok)
            << c.name;
    }
}

TEST(CBConnectReply, ItemsKeepTheirOrderAndChildTextIsTheLastChild)
{
    const CBConnectReply reply = CBConnectReply::read(cbTestEncoded(
        QStringLiteral("<stashworks><response><iserror>0</iserror></response>%1</stashworks>").arg(kTestItems)));
    // These are libxml2 nodes inside the reply's document, so they are used while reply is still
    // alive.
    const QList<_xmlNode*> items = reply.items(QStringLiteral("data/musicinfo/musiclist/music"));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(CBConnectReply::childText(items[0], "hash"), QStringLiteral("H1"));
    // The second item holds H2 and then H2b; the later child wins.
    EXPECT_EQ(CBConnectReply::childText(items[1], "hash"), QStringLiteral("H2b"));
    // The text is joined from its pieces: the entity gives the ampersand, the CDATA section keeps
    // its angle brackets as text, and decimal 233 is U+00E9.
    EXPECT_EQ(CBConnectReply::childText(items[0], "title"), QStringLiteral("Blue & <Hour> \u00e9"));
    EXPECT_TRUE(CBConnectReply::hasChild(items[0], "title"));
    EXPECT_FALSE(CBConnectReply::hasChild(items[1], "title"));
    // A missing child reads as empty text, so a caller that must tell missing from empty has to
    // ask hasChild.
    EXPECT_EQ(CBConnectReply::childText(items[1], "title"), QString());
    EXPECT_TRUE(reply.items(QStringLiteral("data/nothing/music")).isEmpty());
    // An empty path finds nothing; it does not stand for the root.
    EXPECT_TRUE(reply.items(QString()).isEmpty());
}

TEST(CBConnectReply, MovedReplyKeepsItsDocument)
{
    CBConnectReply first = CBConnectReply::read(cbTestEncoded(
        QStringLiteral("<stashworks><response><iserror>0</iserror></response>%1</stashworks>").arg(kTestItems)));
    // The document has to change owner with the move. If both objects kept it, it would be freed
    // twice; if neither did, the items read below would be gone.
    CBConnectReply second = std::move(first);
    EXPECT_EQ(second.outcome(), CBConnectReply::Outcome::Ok);
    EXPECT_EQ(second.items(QStringLiteral("data/musicinfo/musiclist/music")).size(), 2);
}
