// The emulator as the lookup suites use it: started as a child process, reached through the
// delegate's service address, its log and its faults read and armed from C++.

#include "CBServiceEmulator.h"

#include "shell/CBMusicApplicationDelegate.h"
#include "CBTestPaths.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// Compresses to a bare deflate stream: the negative window size makes zlib leave out its header
// and checksum. rawInflate has to use the same -15 to read such data.
QByteArray rawDeflate(const QByteArray& data)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the largest possible output for this stream's settings, so a single
    // deflate() call with Z_FINISH has enough room and no loop is needed.
    QByteArray out(static_cast<int>(deflateBound(&stream, data.size())), '\0');
    // zlib's input pointer is not const in its default interface, hence the cast; the input is
    // only read.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.truncate(static_cast<int>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

QByteArray rawInflate(const QByteArray& data)
{
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
    // Room for 1 MiB of text, inflated in one call. A longer reply would not reach the end of its
    // stream and would come back empty.
    QByteArray out(1 << 20, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    // A damaged, cut-off or empty input gives an empty result, not a partial text, so the callers'
    // checks on the content fail plainly.
    out.truncate(result == Z_STREAM_END ? static_cast<int>(stream.total_out) : 0);
    inflateEnd(&stream);
    return out;
}

// The query form built step by step: ten letters, the raw deflate stream, Base64, the first six
// characters moved to the end.
QByteArray scrambleByHand(const QByteArray& text)
{
    // The ten letters can be fixed because the receiver has to drop them without looking at their
    // value.
    const QByteArray scrambled = QByteArrayLiteral("ABCDEFGHQR") + rawDeflate(text);
    const QByteArray encoded = scrambled.toBase64();
    // With "ABCDEFGHIJ" this gives "GHIJABCDEF". Ten bytes already make 16 Base64 characters, so
    // there are at least six to move. Padding, if there is some, ends up in front of the moved six
    // and not at the end.
    return encoded.mid(6) + encoded.left(6);
}

struct Fetched
{
    // Stays 0 if no HTTP answer came, because the missing attribute converts to 0.
    int status = 0;
    QByteArray body;
};

Fetched fetch(QNetworkAccessManager& network, const QUrl& url)
{
    QNetworkReply* reply = network.get(QNetworkRequest(url));
    // Turns the asynchronous request into a blocking call. The finished signal is delivered
    // through the event loop, so connecting after get() is early enough.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Fetched fetched{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    // The reply belongs to the caller of get(). The body is read before this, and deletion waits
    // for the event loop because the reply has only just signalled.
    reply->deleteLater();
    return fetched;
}

class CBServiceEmulatorTest : public CBEmulatorSuite<::testing::Test>
{
protected:
    // Runs before each test. The emulator itself is shared through s_emulator, while the tests
    // count on a request log that starts empty.
    void SetUp() override { useEmulator(); }
};

TEST_F(CBServiceEmulatorTest, ALookupThroughTheHostOverrideIsLoggedDecodedAndAnArmedFaultIsSeen)
{
    CBMusicApplicationDelegate delegate;
    const QString address = delegate.serviceURL(CBServiceHost::MusicXML, QStringLiteral("/search.php"));
    EXPECT_EQ(address, s_emulator->url(QStringLiteral("/search.php")).toString());

    // Five head fields, then title, artist, barcode, catalogue number, TOC, hex ID and language.
    // The double spaces mark the empty catalogue number and hex ID.
    const QByteArray text =
        "150 1 2 3 M Blue%20Hour Ann%20Berg 5012345678900  150%2020000%2040000%2060000  en";
    const QUrl url(address + QStringLiteral("?q=") + QString::fromLatin1(scrambleByHand(text)));
    QNetworkAccessManager network;
    const Fetched fetched = fetch(network, url);
    EXPECT_EQ(fetched.status, 200);
    // Aborting on a bad character gives an empty array, which inflates to nothing, so a reply that
    // isn't clean Base64 shows up as zero matches.
    const QByteArray reply = rawInflate(QByteArray::fromBase64(fetched.body, QByteArray::AbortOnBase64DecodingErrors));
    EXPECT_EQ(reply.count("<match>"), 3) << reply.toStdString();

    const auto found = s_emulator->requestsTo(QStringLiteral("search.php"));
    ASSERT_TRUE(found) << s_emulator->errorString().toStdString();
    const QList<QJsonObject>& lookups = *found;
    ASSERT_EQ(lookups.size(), 1);
    EXPECT_EQ(lookups[0].value(QLatin1String("text")).toString(), QString::fromLatin1(text));
    const QJsonObject named = lookups[0].value(QLatin1String("named")).toObject();
    EXPECT_EQ(named.value(QLatin1String("title")).toString(), QStringLiteral("Blue Hour"));
    EXPECT_EQ(named.value(QLatin1String("barcode")).toString(), QStringLiteral("5012345678900"));
    EXPECT_EQ(named.value(QLatin1String("TOC")).toString(), QStringLiteral("150 20000 40000 60000"));
    EXPECT_EQ(named.value(QLatin1String("language")).toString(), QStringLiteral("en"));

    // Armed after the first lookup, so it strikes the second of the three requests, index 1 in the
    // log, and leaves the third alone.
    ASSERT_TRUE(s_emulator->armFault(QStringLiteral("search.php"), QStringLiteral("http500"), 2, 1))
        << s_emulator->errorString().toStdString();
    const Fetched failed = fetch(network, url);
    EXPECT_EQ(failed.status, 500);
    EXPECT_TRUE(failed.body.contains("<html>"));
    EXPECT_EQ(fetch(network, url).status, 200) << "the fault was armed for one request";

    const auto log = s_emulator->requestLog();
    ASSERT_TRUE(log) << s_emulator->errorString().toStdString();
    // Three entries for three fetches: arming the fault and asking for the log add none.
    ASSERT_EQ(log->size(), 3);
    EXPECT_EQ(log->at(1).toObject().value(QLatin1String("fault")).toString(), QStringLiteral("http500"));
    EXPECT_FALSE(log->at(2).toObject().contains(QLatin1String("fault")));
}

TEST_F(CBServiceEmulatorTest, APlusInTheScrambledQueryReachesTheEmulatorAsAPlus)
{
    // A catalogue number that puts a "+" into the Base64 text; QUrl must send it as it is.
    QByteArray text;
    // The three variables outlive the loop because the checks below need the values of the round
    // that produced the plus.
    QByteArray scrambled;
    QByteArray number;
    // Each round changes the catalogue number, "N0xyz", then "N7919xyz", and with it the
    // compressed bytes. It stops at the first text with a plus; the bound keeps it finite, and the
    // assertion below reports a search without success.
    for (int n = 0; n < 5000 && !scrambled.contains('+'); ++n) {
        number = "N" + QByteArray::number(n * 7919) + "xyz";
        text = "150 1 2 3 M caf%C3%A9%20+%20%25   " + number + "   en";
        scrambled = scrambleByHand(text);
    }
    ASSERT_TRUE(scrambled.contains('+'));
    QNetworkAccessManager network;
    EXPECT_EQ(fetch(network, s_emulator->url(QStringLiteral("/search.php?q=") + QString::fromLatin1(scrambled))).status,
              200);
    const auto found = s_emulator->requestsTo(QStringLiteral("search.php"));
    ASSERT_TRUE(found) << s_emulator->errorString().toStdString();
    const QList<QJsonObject>& lookups = *found;
    ASSERT_EQ(lookups.size(), 1);
    // Compares the raw parameter. A plus read as a space on the way would differ here and would
    // also spoil the Base64 text.
    EXPECT_EQ(lookups[0].value(QLatin1String("q")).toString(), QString::fromLatin1(scrambled));
    const QJsonObject named = lookups[0].value(QLatin1String("named")).toObject();
    // The title holds a literal plus of its own, which has to stay a plus when the field's percent
    // escapes are undone.
    EXPECT_EQ(named.value(QLatin1String("title")).toString(), QStringLiteral("café + %"));
    EXPECT_EQ(named.value(QLatin1String("catNumber")).toString(), QString::fromLatin1(number));
}

TEST_F(CBServiceEmulatorTest, TheControlPathRefusesWhatItCannotArm)
{
    EXPECT_FALSE(s_emulator->armFault(QStringLiteral("search.php"), QStringLiteral("explode")));
    // The message may name either the refused value or the parameter; both tell the reader what
    // was wrong.
    EXPECT_TRUE(s_emulator->errorString().contains(QLatin1String("explode")) ||
                s_emulator->errorString().contains(QLatin1String("kind")))
        << s_emulator->errorString().toStdString();
    EXPECT_FALSE(s_emulator->armReply(QStringLiteral("findcover_v2.php"),
                                      {{QStringLiteral("fixture"), QStringLiteral("nowhere.xml")}}));
    // The same call with a fixture that exists succeeds, so the refusal above was about the file
    // and not about the endpoint.
    EXPECT_TRUE(s_emulator->armReply(QStringLiteral("findcover_v2.php"),
                                     {{QStringLiteral("fixture"), QStringLiteral("images_none.xml")}}));
}

// The web collection lasts the suite: loaded from the fixture, read back, kept across the per-test
// reset, left as it was by a state that cannot load, and emptied again.
TEST_F(CBServiceEmulatorTest, TheWebCollectionIsLoadedReadAndResetFromCpp)
{
    // The revision is given next to the fixture and is read back as 4 below, which shows that both
    // parts of the request are applied.
    ASSERT_TRUE(s_emulator->loadCloudState({{QStringLiteral("fixture"), QStringLiteral("cloud_state.json")},
                                            {QStringLiteral("revision"), 4}}))
        << s_emulator->errorString().toStdString();
    ASSERT_TRUE(s_emulator->reset());
    const std::optional<QJsonObject> loaded = s_emulator->cloudState();
    ASSERT_TRUE(loaded) << s_emulator->errorString().toStdString();
    EXPECT_EQ(loaded->value(QLatin1String("account")).toObject().value(QLatin1String("name")).toString(),
              QStringLiteral("ann&co"));
    EXPECT_EQ(loaded->value(QLatin1String("revision")).toInt(), 4);
    EXPECT_EQ(loaded->value(QLatin1String("changeCount")).toInt(), 3);
    QStringList hashes;
    for (const QJsonValue& item : loaded->value(QLatin1String("items")).toArray())
        hashes.append(item.toObject().value(QLatin1String("hash")).toString());
    // QStringList compares in order, so the items have to come back in this sequence too.
    EXPECT_EQ(hashes, QStringList({"A1B2C3D4-0001", "A1B2C3D4-0002", "A1B2C3D4-0003"}));

    EXPECT_FALSE(s_emulator->loadCloudState({{QStringLiteral("fixture"), QStringLiteral("nowhere.json")}}));
    const std::optional<QJsonObject> kept = s_emulator->cloudState();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->value(QLatin1String("items")).toArray().size(), 3);

    // Also cleans up for the tests that follow, since the per-test reset would leave the
    // collection loaded.
    ASSERT_TRUE(s_emulator->resetCloudState()) << s_emulator->errorString().toStdString();
    const std::optional<QJsonObject> empty = s_emulator->cloudState();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->value(QLatin1String("items")).toArray().isEmpty());
}

TEST(CBServiceEmulatorStart, AnEmulatorThatCannotStartFailsWithItsReason)
{
    // Two stages at which a start can fail: the program cannot be launched, or it runs but ends
    // without announcing its port. The reason is matched as a part of the message.
    struct Case
    {
        const char* name;
        QString python;
        QString script;
        const char* reason;
    };
    const Case cases[] = {
        {"no such program", QStringLiteral("/nonexistent/python3"), CBTestPaths::source("/tools/service-emulator/emulator.py"),
         "did not start"},
        {"no such script", CBTestPaths::python3(), QStringLiteral("/nonexistent/emulator.py"), "printed no port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An emulator of its own for each row, apart from the suite's shared one, which has to
        // keep running for other tests.
        CBServiceEmulator emulator(c.python, c.script);
        EXPECT_FALSE(emulator.start());
        EXPECT_FALSE(emulator.isRunning());
        EXPECT_TRUE(emulator.errorString().contains(QLatin1String(c.reason))) << emulator.errorString().toStdString();
        EXPECT_FALSE(emulator.requestLog()) << "a log from an emulator that never ran";
    }
}

} // namespace
