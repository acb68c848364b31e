// The cover image search on the wire: the request text byte for byte (no declaration, CDATA
// values, "]]>" split, empty keywords), the scrambled address, the report of a chosen image,
// the reply's images, and the full image kept only when a picture came. The instant search's
// address and suggestions through a product subclass made for the test.

#include "CBDebugLogCatcher.h"
#include "CBResultsTestSupport.h"

#include "foundation/CBBase64.h"
#include "foundation/CBStringEncodings.h"
#include "lookup/CBImageSearch.h"
#include "lookup/CBInstantSearch.h"
#include "lookup/CBInstantSearchResult.h"
#include "lookup/CBSearchResultImage.h"
#include "lookup/CBTAVConnectXML.h"
#include "platform/CBNotificationCenter.h"

#include <QCoreApplication>
#include <QJsonObject>

namespace {

// The envelope as the service expects it, from this build's version and the music product.
QString header(const char* action)
{
    const CBApplication* app = CBApplication::sharedApplication();
    // Only the three version numbers and the action vary; the rest is literal, so a change in the
    // writer's order or wording fails the tests that compare with it. The text has no XML
    // declaration and ends with the data element still open, for the body to follow.
    return QStringLiteral("<stashworks><meta><appversion>%1.%2.%3</appversion><application>music</application>"
                          "<platform>M</platform><datasetversion>3</datasetversion><action>%4</action>"
                          "<revision>1</revision></meta><data>")
        .arg(app->majorNumber())
        .arg(app->minorNumber())
        .arg(app->buildNumber())
        .arg(QLatin1String(action));
}
// Closes the data element that header() leaves open, so a full request is header, body and footer
// joined.
const QString kFooter = QStringLiteral("</data></stashworks>");

// The scrambled query undone by hand: the last six characters first, Base64, ten letters
// dropped, raw inflate.
QString unscramble(const QString& query)
{
    // Puts the tail back in front: "ghijABCDEF" becomes "ABCDEFghij". This has to come before the
    // Base64 step, which needs the characters in their first order.
    const QString rotated = query.right(6) + query.left(query.size() - 6);
    // Qt's default decoding skips characters outside the Base64 alphabet instead of failing, so a
    // damaged query shows up only in the inflate step or in the caller's comparison.
    const QByteArray bytes = QByteArray::fromBase64(rotated.toLatin1());
    // The ten leading bytes are dropped unread, so no test depends on what they hold.
    const std::optional<QByteArray> text = CBString::uncompress2(bytes.mid(10));
    // A readable marker instead of an empty string: a failed inflate then shows in the comparison
    // and can't pass for an empty request.
    return text ? QString::fromUtf8(*text) : QStringLiteral("<not deflate>");
}

} // namespace

class CBImageSearchTest : public CBResultsFixture
{
};

TEST_F(CBImageSearchTest, TheSearchRequestIsWrittenByteForByte)
{
    struct Case
    {
        const char* name;
        QList<CBImageParam> params;
        QList<CBImageKeyword> keywords;
        // What is expected between header() and the footer.
        QString body;
    };
    // In the split case "a]]>b" becomes two CDATA sections, one holding "a]]" and one holding
    // ">b". The end mark then never stands whole inside a value, and an XML reader joins the parts
    // to "a]]>b" again. The keywords element is written even when it has no content, and an entry
    // is dropped if either its name or its value is empty.
    const Case cases[] = {
        {"nothing to search by", {}, {}, "<maxresults>40</maxresults><keywords></keywords>"},
        {"parameters and keywords in order, values in CDATA",
         {{"tavalbumid", "A-1959"}, {"title", "Kind of Blue"}},
         {{"artist", "Miles Davis"}, {"string", "blue & green"}},
         "<maxresults>40</maxresults><tavalbumid><![CDATA[A-1959]]></tavalbumid><title><![CDATA[Kind of Blue]]></title>"
         "<keywords><keyword type=\"artist\"><![CDATA[Miles Davis]]></keyword>"
         "<keyword type=\"string\"><![CDATA[blue & green]]></keyword></keywords>"},
        {"a value holding the CDATA end is split",
         {{"title", "a]]>b"}},
         {{"title", "x]]>y"}},
         "<maxresults>40</maxresults><title><![CDATA[a]]]]><![CDATA[>b]]></title>"
         "<keywords><keyword type=\"title\"><![CDATA[x]]]]><![CDATA[>y]]></keyword></keywords>"},
        {"a parameter without value, a keyword without type are not sent",
         {{"tavdiscid", ""}, {"", "orphan"}, {"artist", "Bill Evans"}},
         {{"", "no type"}, {"barcode", ""}},
         "<maxresults>40</maxresults><artist><![CDATA[Bill Evans]]></artist><keywords></keywords>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new search for each case, so no parameters or keywords carry over from the case
        // before.
        const std::unique_ptr<CBImageSearch> made = CBImageSearch::newSearch();
        CBImageSearch& search = *made;
        EXPECT_EQ(search.searchStatus(), "Not Searched");
        EXPECT_EQ(search.protocolVersion(), 130);
        search.setImageParams(c.params);
        search.setKeywords(c.keywords);
        const QString text = search.searchRequestText();
        EXPECT_EQ(text.toStdString(), QString(header("searchimages") + c.body + kFooter).toStdString());
        EXPECT_FALSE(text.startsWith(QLatin1String("<?xml")));

        // 7 is the action that the envelope test below expects to be named "searchimages".
        const QString address = search.makeQueryForType(7);
        const QString prefix = delegate.serviceURL(CBServiceHost::MusicXML, QStringLiteral("/findcover_v2.php")) + "?q=";
        // Asserted rather than expected, because the next line cuts the address by the prefix's
        // length and would unscramble the wrong part if the prefix differed.
        ASSERT_TRUE(address.startsWith(prefix)) << address.toStdString();
        // The scrambled form is not compared itself; it is enough that undoing it gives back
        // exactly the request text.
        EXPECT_EQ(unscramble(address.mid(prefix.size())), text);
    }
}

TEST_F(CBImageSearchTest, TheReportOfAChosenImageEscapesItsValues)
{
    CBImageSearch search;
    // Three of the four values are sent. The empty barcode is left out, "?" becomes "&#63;" and
    // "&" becomes "&amp;", while the braces, commas and spaces of the crop area pass unchanged.
    search.setNotificationParams({{"tavalbumid", "A-1959"},
                                  {"imageurl", "http://127.0.0.1/images/f1.jpg?size=large&x=1"},
                                  {"croparea", "{{10, 20}, {300, 310}}"},
                                  {"barcode", ""}});
    // Unlike the search request, this text opens with an XML declaration, puts an empty keywords
    // element before the parameters and escapes values instead of wrapping them in CDATA.
    EXPECT_EQ(search.notificationText(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + header("imagelink")
                  + "<keywords/><tavalbumid>A-1959</tavalbumid>"
                    "<imageurl>http://127.0.0.1/images/f1.jpg&#63;size=large&amp;x=1</imageurl>"
                    "<croparea>{{10, 20}, {300, 310}}</croparea>"
                  + kFooter);

    // Has to exist before notifyServer(), so that the request is recorded here.
    CBScriptedDownloads downloads;
    search.notifyServer();
    ASSERT_EQ(downloads.requested.size(), 1);
    const QString prefix = delegate.imageNotificationURLString() + "?q=";
    ASSERT_TRUE(downloads.requested.first().startsWith(prefix));
    EXPECT_EQ(unscramble(downloads.requested.first().mid(prefix.size())), search.notificationText());
    // Lets events queued by the request run while the search and the scripted downloads still
    // exist.
    QCoreApplication::processEvents();
}

TEST_F(CBImageSearchTest, TheEnvelopeNamesEachActionOfTheImageSearch)
{
    // Action 6 has no name here, yet it still gets a complete envelope with an empty action
    // element.
    const std::pair<int, const char*> cases[] = {{7, "searchimages"}, {8, "imagelink"}, {10, "missingbarcode"}, {3, "update"}, {6, ""}};
    for (const auto& [action, name] : cases) {
        QString xml;
        CBTAVConnectXML::writeConnectXMLHeader(xml, action, false);
        CBTAVConnectXML::writeConnectXMLFooter(xml);
        // chopped(6) takes the six characters of "<data>" off the expected header. The bare
        // envelope has no data element, so its footer closes only the outer one.
        EXPECT_EQ(xml, header(name).chopped(6) + "</stashworks>") << action;
    }
}

TEST_F(CBImageSearchTest, RepliesGiveOneImagePerElement)
{
    const CBSearchResult::Results images = CBSearchResultImage::searchResultsFromXML(lookupFixture("results-images-three.xml"));
    ASSERT_EQ(images.size(), 3u);
    QStringList read;
    for (const auto& result : images) {
        const auto& image = dynamic_cast<const CBSearchResultImage&>(*result);
        read.append(QStringLiteral("%1|%2|%3|%4x%5").arg(image.imageTitle(), image.imageUID(), image.fullURL()).arg(image.width()).arg(image.height()));
    }
    // The second image reads as 0 wide and 300 high: a zero measure does not drop an image from
    // the list.
    EXPECT_EQ(read, QStringList({"Front, large|http://127.0.0.1/images/t1.jpg|http://127.0.0.1/images/f1.jpg|600x600",
                                 "Front, small|http://127.0.0.1/images/t2.jpg|http://127.0.0.1/images/f2.jpg|0x300",
                                 "Back|http://127.0.0.1/images/t3.jpg|http://127.0.0.1/images/f3.jpg|500x480"}));

    // Each of these gives an empty list, not an exception. The last is well formed, but its images
    // element sits two levels below the root and is not picked up.
    const std::pair<const char*, QByteArray> none[] = {
        {"no image", lookupFixture("results-images-none.xml")},
        {"not XML", "<stashworks><images>"},
        {"empty", QByteArray()},
        {"images one level too deep", "<a><b><images><image><url>x</url></image></images></b></a>"},
    };
    for (const auto& [name, reply] : none)
        EXPECT_TRUE(CBSearchResultImage::searchResultsFromXML(reply).empty()) << name;
}

// A window stand-in that records what the download tells it.
class CBTestImagesWindow : public CBObject
{
    CB_OBJECT(CBTestImagesWindow)
public:
    // Key writes and operations in the order they came, each as one line of text.
    QStringList told;
};

// The download reaches the window by key and operation names, so these must be registered under
// exactly the names it uses. The getters return an empty value because only the writes are
// recorded.
CB_REGISTER_CLASS(CBTestImagesWindow, CBObject)
{
    cls.addKey(QStringLiteral("sizeValue"), [](const CBObject*) { return QVariant(); },
               [](CBObject* o, const QVariant& v) { static_cast<CBTestImagesWindow*>(o)->told.append("sizeValue " + v.toString()); });
    cls.addKey(QStringLiteral("sizeProgress"), [](const CBObject*) { return QVariant(); },
               [](CBObject* o, const QVariant& v) { static_cast<CBTestImagesWindow*>(o)->told.append("sizeProgress " + v.toString()); });
    cls.addOperation(QStringLiteral("didFinishDownloading:"), [](CBObject* o, const QVariantList&) {
        static_cast<CBTestImagesWindow*>(o)->told.append(QStringLiteral("didFinishDownloading:"));
        return QVariant();
    });
}

TEST_F(CBImageSearchTest, AFullImageIsKeptOnlyWhenAPictureCame)
{
    const QString address = QStringLiteral("http://127.0.0.1/images/f1.jpg");
    struct Case
    {
        const char* name;
        CBResultDownloads::Reply reply;
        bool kept;
    };
    // The 404 carries good picture bytes, so the status alone must reject it; the HTML page comes
    // with status 200, so the content must be checked as well.
    const Case cases[] = {
        {"a picture", {pictureBytes(), 200, false}, true},
        {"404", {pictureBytes(), 404, false}, false},
        {"an HTML page", {"<html>moved</html>", 200, false}, false},
        {"nothing came", {QByteArray(), 0, true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created before the download starts, so that the error line is caught.
        CBDebugLogCatcher log;
        CBScriptedDownloads downloads;
        downloads.replies = {{address, c.reply}};
        CBTestImagesWindow window;
        // This list owns the image used below and must outlive the event processing that delivers
        // the reply.
        auto images = CBSearchResultImage::searchResultsFromXML(lookupFixture("results-images-three.xml"));
        auto& image = dynamic_cast<CBSearchResultImage&>(*images.front());
        image.downloadImageWithSearchImagesController(&window);
        // Nothing is told during the call itself; the reply arrives only when events are
        // processed.
        EXPECT_TRUE(window.told.isEmpty());
        QCoreApplication::processEvents();
        // The stored file, the finish message and the absence of the error line go together: a
        // kept image has all three, a rejected one none.
        EXPECT_EQ(!image.fullFile().isEmpty(), c.kept);
        EXPECT_EQ(window.told.contains("didFinishDownloading:"), c.kept);
        EXPECT_EQ(log.text().contains("Error saving cover type: 0"), !c.kept);
        // The kept picture is a real file on disk, so each run removes its own.
        if (c.kept)
            QFile::remove(image.fullFile());
    }
}

// ---- Instant search ----

namespace {

class CBTestSuggestion : public CBInstantSearchResult
{
public:
    // A missing member reads as an empty string, so an incomplete suggestion still loads.
    void loadFromJSONDictionary(const QJsonObject& suggestion) override
    {
        setConnectName(suggestion.value(QLatin1String("name")).toString());
        setBPID(suggestion.value(QLatin1String("id")).toString());
    }
    QString getResultString() const override { return connectName(); }
};

class CBTestInstantSearch : public CBInstantSearch
{
public:
    QString getInstantSearchURL() const override { return QStringLiteral("http://127.0.0.1/suggest"); }
    std::unique_ptr<CBSearchResult> createNewResult() const override { return std::make_unique<CBTestSuggestion>(); }
};

} // namespace

TEST_F(CBImageSearchTest, TheInstantSearchSendsTheTypedTextEscaped)
{
    CBTestInstantSearch search;
    search.setSearchString(QStringLiteral("café + 50% off"));
    // The text is escaped as UTF-8 bytes: "é" gives %C3%A9, a space %20 and "%" %25. The plus must
    // become %2B, since a bare "+" in a query is often read as a space.
    EXPECT_EQ(search.makeQueryForType(7), "http://127.0.0.1/suggest?query=caf%C3%A9%20%2B%2050%25%20off");
    EXPECT_EQ(search.protocolVersion(), 140);
    EXPECT_EQ(search.detailsQueryType(), 5);
    EXPECT_FALSE(search.throwConnectionError());
    // The base class cannot make a result of its own, so a product's subclass has to override
    // createNewResult().
    EXPECT_THROW(CBInstantSearch().createNewResult(), CBException);
}

TEST_F(CBImageSearchTest, SuggestionsComeInOrderFromTheTopLevelObjectOnly)
{
    CBTestInstantSearch search;
    // The call returns false here, yet the reply is stored: resultXML() hands it to the parser
    // below, as JSON text despite its name.
    EXPECT_FALSE(search.processReturnData(lookupFixture("results-instant.json")));
    QStringList names;
    for (const auto& result : search.searchResultsFromXML(search.resultXML()))
        names.append(dynamic_cast<CBInstantSearchResult&>(*result).getResultString() + u'/'
                     + dynamic_cast<CBInstantSearchResult&>(*result).BPID());
    EXPECT_EQ(names, QStringList({"Kind of Blue/B-1", "Kind of Magic/B-2", "Kinda Kinky/B-3"}));

    // The array case holds a valid suggest member one level down, which shows that only an object
    // at the top level is searched.
    const std::pair<const char*, const char*> none[] = {
        {"a top-level array", "[{\"suggest\": [{\"name\": \"x\"}]}]"},
        {"empty", ""},
        {"not JSON", "{\"suggest\": ["},
        {"no suggest member", "{\"other\": []}"},
    };
    for (const auto& [name, reply] : none)
        EXPECT_TRUE(search.searchResultsFromXML(QString::fromUtf8(reply)).empty()) << name;
}

TEST_F(CBImageSearchTest, ACoverOfASuggestionIsFetchedOnlyFromAnAddress)
{
    int posted = 0;
    // The observer writes to the local counter by reference, so it has to be removed before this
    // test returns.
    const int token = CBNotificationCenter::defaultCenter().addObserver(
        QLatin1String(CBInstantSearchCoverDownloaded), nullptr, [&posted](const auto&...) { ++posted; });
    CBScriptedDownloads downloads;
    CBTestSuggestion suggestion;
    // Without a cover address there is neither a request nor a notification.
    suggestion.downloadCover();
    EXPECT_EQ(posted, 0);
    EXPECT_TRUE(downloads.requested.isEmpty());

    downloads.replies = {{QStringLiteral("http://127.0.0.1/c.png"), {pictureBytes(), 200, false}}};
    suggestion.setCoverURL(QStringLiteral("http://127.0.0.1/c.png"));
    suggestion.downloadCover();
    // The notification has come by the time downloadCover() returns; no event processing is
    // needed, unlike for the full image above.
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(suggestion.coverData(), pictureBytes());
    CBNotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(CBImageSearchTest, TheInstantSearchArchivesItsText)
{
    CBTestInstantSearch search;
    search.setSearchString(QStringLiteral("blue"));
    CBKeyedArchiver coder;
    search.encodeWithCoder(coder);
    // Decoded into the base class, not the test's subclass: the typed text is archived and
    // restored by CBInstantSearch itself.
    CBInstantSearch copy;
    copy.initWithCoder(CBKeyedUnarchiver(coder.fields()));
    EXPECT_EQ(copy.searchString(), "blue");
    EXPECT_TRUE(copy.isDecoded());
}
