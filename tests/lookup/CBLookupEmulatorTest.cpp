// Results and the image search against the service emulator, which reads requests and writes
// replies from the protocol texts on its own: a cover search decoded there, its reply read here;
// covers of an album whose front is an HTML page and whose back is missing.

#include "CBLookupTestSupport.h"
#include "CBServiceEmulator.h"

#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBStringEncodings.h"
#include "lookup/CBImageSearch.h"
#include "lookup/CBSearchResultImage.h"
#include "lookup/CBSearchResultMusic.h"
#include "platform/CBUserDefaults.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

// Downloads over Qt Network as the lookup's connection makes them: an HTTP error status is an
// answer with a body, only a transport failure fails.
class CBQtDownloads final : public CBResultDownloads
{
public:
    CBQtDownloads() { m_previous = CBResultDownloads::install(this); }
    ~CBQtDownloads() override { CBResultDownloads::install(m_previous); }

    void load(const QString& address, int timeoutSeconds, Callbacks callbacks) override
    {
        QNetworkReply* reply = get(address, timeoutSeconds);
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, callbacks = std::move(callbacks)] {
            if (callbacks.didFinish)
                callbacks.didFinish(answer(reply));
            reply->deleteLater();
        });
    }
    Reply loadSynchronously(const QString& address, int timeoutSeconds) override
    {
        QNetworkReply* reply = get(address, timeoutSeconds);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        const Reply answered = answer(reply);
        reply->deleteLater();
        return answered;
    }

private:
    QNetworkReply* get(const QString& address, int timeoutSeconds)
    {
        QNetworkRequest request{QUrl(address)};
        request.setTransferTimeout(timeoutSeconds * 1000);
        return m_network.get(request);
    }
    static Reply answer(QNetworkReply* reply)
    {
        Reply answered;
        answered.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answered.body = reply->readAll();
        answered.failed = reply->error() != QNetworkReply::NoError && answered.httpStatus == 0;
        return answered;
    }

    QNetworkAccessManager m_network;
    CBResultDownloads* m_previous = nullptr;
};

class Progress final : public CBSearchResultProgressDelegate
{
public:
    void didFinishDownloading(CBSearchResult*) override { ++finished; }
    void setOneItemValue(const QString&) override {}
    void setOneItemProgress(double) override {}
    int finished = 0;
};

} // namespace

class CBLookupEmulatorTest : public CBLookupFixture
{
protected:
    static void SetUpTestSuite()
    {
        s_emulator = new CBServiceEmulator;
        s_started = s_emulator->start();
    }
    static void TearDownTestSuite()
    {
        delete s_emulator;
        s_emulator = nullptr;
    }
    void SetUp() override
    {
        CBLookupFixture::SetUp();
        ASSERT_TRUE(s_started) << s_emulator->errorString().toStdString();
        s_emulator->useAsServiceHost();
        ASSERT_TRUE(s_emulator->reset()) << s_emulator->errorString().toStdString();
    }
    // A fixture of the emulator with its own address put in, as it serves them.
    static QByteArray emulatorFixture(const char* name)
    {
        QByteArray xml = lookupFixture(name);
        return xml.replace("{{emulator}}", s_emulator->url(QString()).toString().toUtf8());
    }

    static CBServiceEmulator* s_emulator;
    static bool s_started;
};

CBServiceEmulator* CBLookupEmulatorTest::s_emulator = nullptr;
bool CBLookupEmulatorTest::s_started = false;

TEST_F(CBLookupEmulatorTest, ACoverSearchIsReadThereAndItsImagesHere)
{
    CBImageSearch search;
    search.setImageParams({{"tavalbumid", "4711"}, {"title", "Blue Hour"}});
    search.setKeywords({{"artist", "Ann Berg"}, {"string", "a]]>b"}});
    const std::optional<QString> address = search.makeQueryForType(7);
    ASSERT_TRUE(address);
    CBQtDownloads network;
    const CBResultDownloads::Reply reply = network.loadSynchronously(*address, 30);
    ASSERT_EQ(reply.httpStatus, 200);

    const auto requests = s_emulator->requestsTo(QStringLiteral("findcover_v2.php"));
    ASSERT_TRUE(requests) << s_emulator->errorString().toStdString();
    ASSERT_EQ(requests->size(), 1);
    EXPECT_EQ(requests->first().value(QLatin1String("text")).toString().toStdString(), search.searchRequestText().toStdString());

    const std::optional<QString> xml = CBString::unmangledString(QString::fromLatin1(reply.body));
    ASSERT_TRUE(xml);
    const CBSearchResult::Results images = CBSearchResultImage::searchResultsFromXML(xml->toUtf8());
    ASSERT_EQ(images.size(), 3u);
    const auto& third = dynamic_cast<const CBSearchResultImage&>(*images[2]);
    EXPECT_EQ(third.width(), 0);
    EXPECT_EQ(third.height(), 40);
    EXPECT_EQ(third.fullURL(), s_emulator->url(QStringLiteral("/images/front.jpg")).toString());
}

TEST_F(CBLookupEmulatorTest, AnHTMLFrontAndAMissingBackAreNoCoversAndTheEndIsToldOnce)
{
    CBUserDefaults::standardUserDefaults().setObject(1, kSearchPreferencesDownloadFrontCover);
    CBUserDefaults::standardUserDefaults().setObject(1, kSearchPreferencesDownloadBackCover);
    CBQtDownloads network;
    struct Case
    {
        const char* name;
        const char* details;
        bool frontKept;
        bool backKept;
    };
    const Case cases[] = {
        {"both covers", "details_4711.xml", true, true},
        {"an HTML page and a 404", "details_bad_covers.xml", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBSearchResultMusic result;
        result.setDetailXML(emulatorFixture(c.details));
        Progress progress;
        result.setProgressDelegate(&progress);
        result.fetchCovers(false, nullptr);
        QEventLoop loop;
        for (int turn = 0; turn < 2000 && progress.finished == 0; ++turn)
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        EXPECT_EQ(progress.finished, 1);
        EXPECT_EQ(!result.localImage(CBSearchResult::kFrontCover).isEmpty(), c.frontKept);
        EXPECT_EQ(!result.localImage(CBSearchResult::kBackCover).isEmpty(), c.backKept);
        for (const auto kind : {CBSearchResult::kFrontCover, CBSearchResult::kBackCover})
            if (!result.localImage(kind).isEmpty())
                QFile::remove(result.localImage(kind));
    }
    const auto front = s_emulator->requestsTo(QStringLiteral("not-a-cover.jpg"));
    const auto back = s_emulator->requestsTo(QStringLiteral("missing-back.jpg"));
    ASSERT_TRUE(front && back) << s_emulator->errorString().toStdString();
    EXPECT_EQ(front->size(), 1);
    EXPECT_EQ(back->size(), 1);
}
