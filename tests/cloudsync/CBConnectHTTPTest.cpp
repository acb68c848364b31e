// The comparison's requests on the wire, against the service emulator: it decodes what is sent
// exactly as the service does, so a document or form it cannot read fails here. Also the cover
// upload the web collection then holds, the reply rule of the upload, and the refusals of a
// fetched image. Calls run on a worker thread, as the comparison makes them.

#include "CBServiceEmulator.h"

#include "cloudsync/CBConnectHTTP.h"
#include "cloudsync/CBConnectProtocol.h"
#include "cloudsync/CBConnectReply.h"
#include "foundation/MD5.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <gtest/gtest.h>
#include <functional>
#include <thread>

namespace {

// Runs `work` on a thread of its own and waits for it.
void cbTestOnWorker(const std::function<void()>& work)
{
    // Joining before returning lets callers capture locals by reference and read the results
    // without a lock.
    std::thread worker(work);
    worker.join();
}

// Makes a real, decodable JPEG of side by side pixels in one colour, so no image file is needed on
// disk.
QByteArray cbTestJPEG(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    // The buffer writes straight into bytes, which therefore holds the finished file once save
    // returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

} // namespace

// Shares one emulator, s_emulator, and loads the same cloud state before each test. A test posts
// through postForm or calls CBConnectHTTP itself, then checks both sides: the reply the client
// read and the request or state the emulator recorded.
class CBConnectHTTPTest : public CBEmulatorSuite<::testing::Test>
{
protected:
    void SetUp() override
    {
        // The emulator has to be running before its state is loaded and its address is asked for
        // below.
        useEmulator();
        ASSERT_TRUE(s_emulator->loadCloudState({{"fixture", "cloud_state.json"}})) << s_emulator->errorString().toStdString();
        identity.appName = QStringLiteral("Music");
        identity.major = 3;
        identity.minor = 1;
        identity.build = 7;
        identity.userName = QStringLiteral("ann&co");
        // Has to be the digest of the password the service accepts;
        // WrongPasswordIsTheServersErrorWithItsMessage swaps in another to be refused.
        identity.passwordDigest = MD5::MD5DigestHex(QByteArrayLiteral("secret"));
        identity.endpoint = s_emulator->url(QStringLiteral("/sync/music"));
    }

    // The time-out is a static setting that outlives the test object, so the short one from
    // SilentServerEndsAtTheHardTimeOut must not carry over to later tests.
    void TearDown() override { CBConnectHTTP::setHardTimeoutForTesting(0); }

    // The document posted as the "&q=" form of `action` on a worker thread, read back.
    CBConnectReply postForm(const QString& action, const QString& document, CBConnectHTTPResult* raw = nullptr)
    {
        CBConnectHTTPResult result;
        // The lambda fills result by reference, which is sound because cbTestOnWorker returns only
        // after the thread has ended.
        cbTestOnWorker([&] {
            result = CBConnectHTTP::post(CBConnectProtocol::requestForAction(identity, action),
                                         CBConnectProtocol::formBody(document).value());
        });
        // Handed out before parsing, so a test can look at the transport error and status
        // separately from the reply's outcome.
        if (raw)
            *raw = result;
        // The body is read even after a transport error; with no body the outcome is Empty.
        return CBConnectReply::read(result.body);
    }

    // The one logged request to the sync path.
    QJsonObject onlySyncRequest()
    {
        const auto log = s_emulator->requestsTo(QStringLiteral("music"));
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(log) << s_emulator->errorString().toStdString();
        EXPECT_EQ(log ? log->size() : 0, 1);
        // An empty object on failure lets the caller's lookups yield empty values instead of
        // dereferencing a missing log.
        return log && !log->isEmpty() ? log->first() : QJsonObject();
    }

    // Tests may change it before posting, as it is read when the document and request are built.
    CBConnectIdentity identity;
};

// Follows one fetch through both directions: the form the client encodes must decode to the same
// document at the service, and the answer must parse into the three fixture items.
TEST_F(CBConnectHTTPTest, FetchIsDecodedByTheServiceAsTheDocumentSent)
{
    const QString document = CBConnectProtocol::fetchDocument(identity, QStringLiteral("fetchdown"));
    CBConnectHTTPResult raw;
    const CBConnectReply reply = postForm(QStringLiteral("fetchdown"), document, &raw);
    EXPECT_FALSE(raw.error);
    EXPECT_EQ(raw.httpStatus, 200);
    ASSERT_EQ(reply.outcome(), CBConnectReply::Outcome::Ok) << reply.decodedText().toStdString();
    EXPECT_EQ(reply.message(), QStringLiteral("Found 3 items."));
    const QList<_xmlNode*> items = reply.items(QStringLiteral("data/musicinfo/musiclist/music"));
    // Fatal, because items[0] is read next and an empty list has no such element.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(CBConnectReply::childText(items[0], "hash"), QStringLiteral("A1B2C3D4-0001"));
    // The same 1166 bytes that FetchImageAnswersTheCloudCover downloads for this item.
    EXPECT_EQ(CBConnectReply::childText(items[0], "coverfrontfilesize"), QStringLiteral("1166"));

    const QJsonObject request = onlySyncRequest();
    EXPECT_EQ(request.value(QStringLiteral("form")).toString(), QStringLiteral("&q="));
    // Comparing the whole decoded text catches any change made by the encoding, such as a lost or
    // altered character.
    EXPECT_EQ(request.value(QStringLiteral("text")).toString(), document);
    EXPECT_EQ(request.value(QStringLiteral("headers")).toObject().value(QStringLiteral("Content-Type")).toString(),
              QStringLiteral("application/x-www-form-urlencoded"));
}

// A refusal arrives as a readable reply, so the outcome is ServerError with the service's own
// words, not a transport failure.
TEST_F(CBConnectHTTPTest, WrongPasswordIsTheServersErrorWithItsMessage)
{
    identity.passwordDigest = MD5::MD5DigestHex(QByteArrayLiteral("guess"));
    const CBConnectReply reply = postForm(QStringLiteral("fetchup"), CBConnectProtocol::fetchDocument(identity, QStringLiteral("fetchup")));
    EXPECT_EQ(reply.outcome(), CBConnectReply::Outcome::ServerError);
    EXPECT_EQ(reply.message(), QStringLiteral("Invalid user name or password."));
}

// Sends no updates, one insert and two deletes of which one is a null hash, then checks the reply,
// the decoded request and the resulting collection.
TEST_F(CBConnectHTTPTest, UpdateWithOnlyInsertsAndADeleteChangesTheCollection)
{
    const QString document = CBConnectProtocol::updateDocument(
        identity, {}, {QStringLiteral("<music><hash>NEW-1</hash><title>Fresh</title></music>")},
        {QStringLiteral("A1B2C3D4-0002"), QString()});
    const CBConnectReply reply = postForm(QStringLiteral("update"), document);
    ASSERT_EQ(reply.outcome(), CBConnectReply::Outcome::Ok) << reply.decodedText().toStdString();
    // Only one removal is counted although two hashes were passed: the null one never reaches the
    // document.
    EXPECT_EQ(reply.message(), QStringLiteral("Updated 0, added 1, removed 1 items."));

    const QJsonObject request = onlySyncRequest();
    EXPECT_EQ(request.value(QStringLiteral("text")).toString(), document);
    const QJsonObject changes = request.value(QStringLiteral("changes")).toObject();
    // The empty group still has to be understood as an empty list, not as a malformed document.
    EXPECT_EQ(changes.value(QStringLiteral("updates")).toArray(), QJsonArray());
    EXPECT_EQ(changes.value(QStringLiteral("inserts")).toArray(), QJsonArray({QStringLiteral("NEW-1")}));
    EXPECT_EQ(changes.value(QStringLiteral("deletes")).toArray(), QJsonArray({QStringLiteral("A1B2C3D4-0002")}));
    const auto state = s_emulator->cloudState();
    ASSERT_TRUE(state);
    QStringList hashes;
    for (const QJsonValue& item : state->value(QStringLiteral("items")).toArray())
        hashes.append(item.toObject().value(QStringLiteral("hash")).toString());
    // The order counts as well: 0001, 0002, 0003 loses 0002 and gains NEW-1 at the end.
    EXPECT_EQ(hashes, (QStringList{QStringLiteral("A1B2C3D4-0001"), QStringLiteral("A1B2C3D4-0003"), QStringLiteral("NEW-1")}));
}

TEST_F(CBConnectHTTPTest, UploadedCoverIsHeldByTheCollection)
{
    const QByteArray image = cbTestJPEG(40);
    // A marker value: finding it again afterwards proves that a successful upload leaves the error
    // text alone.
    QString lastError = QStringLiteral("untouched");
    bool uploaded = false;
    cbTestOnWorker([&] {
        uploaded = CBConnectHTTP::uploadCover(identity, CBConnectProtocol::coverDocument(identity, QStringLiteral("A1B2C3D4-0003")).value(),
                                              QStringLiteral("green.jpg"), QStringLiteral("image/jpeg"), image, &lastError);
    });
    EXPECT_TRUE(uploaded);
    EXPECT_EQ(lastError, QStringLiteral("untouched"));

    const QJsonObject request = onlySyncRequest();
    EXPECT_EQ(request.value(QStringLiteral("lineEnding")).toString(), QStringLiteral("LF"));
    // The header is text in the log and is converted first. Equal numbers mean the announced
    // length matches the bytes that arrived.
    EXPECT_EQ(request.value(QStringLiteral("bodySize")).toInt(), request.value(QStringLiteral("headers")).toObject()
                                                                    .value(QStringLiteral("Content-Length")).toString().toInt());
    const auto state = s_emulator->cloudState();
    ASSERT_TRUE(state);
    // Index 2 is item A1B2C3D4-0003, the one named in the cover document.
    const QJsonObject cover = state->value(QStringLiteral("items")).toArray().at(2).toObject().value(QStringLiteral("cover")).toObject();
    EXPECT_EQ(cover.value(QStringLiteral("size")).toInt(), image.size());
    // Size and digest together show that the binary part passed through the multipart body
    // unchanged.
    EXPECT_EQ(cover.value(QStringLiteral("md5")).toString(), MD5::MD5DigestHex(image));
    EXPECT_EQ(cover.value(QStringLiteral("name")).toString(), QStringLiteral("green.jpg"));
    EXPECT_EQ(cover.value(QStringLiteral("contentType")).toString(), QStringLiteral("image/jpeg"));
}

// A failed upload always says why: the server's message when it gave one.
TEST_F(CBConnectHTTPTest, UploadFailsOnEachBadReplyAndTakesTheServersMessage)
{
    // Each row arms one fault, or none where the service refuses by itself, and names the error
    // text expected from the upload.
    const struct {
        const char* name;
        std::function<void(CBServiceEmulator&)> arm;
        const char* lastError;
    } cases[] = {
        // The service's own refusal: no such item.
        {"unknown hash", [](CBServiceEmulator&) {}, "Item not found: NOT-THERE"},
        {"iserror", [](CBServiceEmulator& e) { e.armFault(QStringLiteral("music"), QStringLiteral("iserror")); },
         "Emulated server error."},
        // Without a message every failure still says why; a broken transfer in Qt's words (null:
        // any text).
        {"empty", [](CBServiceEmulator& e) { e.armFault(QStringLiteral("music"), QStringLiteral("empty")); },
         "TAV Cloud did not answer."},
        {"not Base64", [](CBServiceEmulator& e) { e.armFault(QStringLiteral("music"), QStringLiteral("notbase64")); },
         "The answer of TAV Cloud could not be read."},
        {"not XML", [](CBServiceEmulator& e) { e.armFault(QStringLiteral("music"), QStringLiteral("notxml")); },
         "The answer of TAV Cloud could not be read."},
        {"connection reset", [](CBServiceEmulator& e) { e.armFault(QStringLiteral("music"), QStringLiteral("reset")); }, nullptr},
    };
    for (const auto& c : cases) {
        // Clears the fault armed by the previous row, so each case meets only its own.
        ASSERT_TRUE(s_emulator->reset());
        c.arm(*s_emulator);
        QString lastError = QStringLiteral("untouched");
        // Starts as true, so the check below passes only if the call really returned false.
        bool uploaded = true;
        // Comparing through string_view looks at the characters; two plain char pointers would
        // compare addresses.
        const QString hash = QString::fromUtf8(std::string_view(c.name) == "unknown hash" ? "NOT-THERE" : "A1B2C3D4-0003");
        cbTestOnWorker([&] {
            uploaded = CBConnectHTTP::uploadCover(identity, CBConnectProtocol::coverDocument(identity, hash).value(),
                                                  QStringLiteral("x.jpg"), QStringLiteral("image/jpeg"), cbTestJPEG(8), &lastError);
        });
        EXPECT_FALSE(uploaded) << c.name;
        if (c.lastError)
            EXPECT_EQ(lastError, QString::fromUtf8(c.lastError)) << c.name;
        else
            EXPECT_TRUE(!lastError.isEmpty() && lastError != QLatin1String("untouched")) << c.name << ": " << lastError.toStdString();
    }
    const auto state = s_emulator->cloudState();
    ASSERT_TRUE(state);
    // None of the failed uploads may leave a cover behind on the item they named.
    EXPECT_FALSE(state->value(QStringLiteral("items")).toArray().at(2).toObject().contains(QStringLiteral("cover")));
}

// An oversized answer has to end in an error and must not be kept beyond the limit.
TEST_F(CBConnectHTTPTest, BodyPastTheBoundIsAFailure)
{
    ASSERT_TRUE(s_emulator->armFault(QStringLiteral("music"), QStringLiteral("huge")));
    CBConnectHTTPResult raw;
    postForm(QStringLiteral("fetchup"), CBConnectProtocol::fetchDocument(identity, QStringLiteral("fetchup")), &raw);
    // Fatal, since the error is dereferenced on the next line.
    ASSERT_TRUE(raw.error);
    EXPECT_EQ(raw.error->code, kCBURLErrorDataLengthExceedsMaximum);
    EXPECT_LE(raw.body.size(), kCBURLConnectionMaximumBodySize);
}

// The emulator accepts the request but stays silent, so only the client's own limit can end the
// call.
TEST_F(CBConnectHTTPTest, SilentServerEndsAtTheHardTimeOut)
{
    ASSERT_TRUE(s_emulator->armFault(QStringLiteral("music"), QStringLiteral("silence")));
    // Shortens the limit so that the test does not have to wait for the regular one.
    CBConnectHTTP::setHardTimeoutForTesting(300);
    CBConnectHTTPResult raw;
    const CBConnectReply reply = postForm(QStringLiteral("fetchup"), CBConnectProtocol::fetchDocument(identity, QStringLiteral("fetchup")), &raw);
    ASSERT_TRUE(raw.error);
    EXPECT_EQ(raw.error->code, kCBURLErrorTimedOut);
    // A timed-out call has no body, which reads as Empty rather than as an unreadable reply.
    EXPECT_EQ(reply.outcome(), CBConnectReply::Outcome::Empty);
}

TEST_F(CBConnectHTTPTest, FetchImageRefusesWhatIsNoPicture)
{
    // Covers a bad status, a page served in place of a picture, a non-web scheme, an oversized
    // body and bytes that only begin like a GIF. The file address is an endless device, so it has
    // to be refused by its scheme before any reading starts.
    const struct {
        const char* name;
        QUrl url;
        std::function<void(CBServiceEmulator&)> arm;
        const char* why;
    } cases[] = {
        {"404", s_emulator->url(QStringLiteral("/images/missing.jpg")), [](CBServiceEmulator&) {}, "status 404"},
        {"HTML page", s_emulator->url(QStringLiteral("/images/not-a-cover.jpg")), [](CBServiceEmulator&) {}, "not an image"},
        {"file address", QUrl::fromLocalFile(QStringLiteral("/dev/zero")), [](CBServiceEmulator&) {}, "Not a web address"},
        {"too large", s_emulator->url(QStringLiteral("/images/front.jpg")),
         [](CBServiceEmulator& e) { e.armFault(QStringLiteral("front.jpg"), QStringLiteral("huge")); }, "longer than"},
        {"not an image", s_emulator->url(QStringLiteral("/images/front.jpg")),
         [](CBServiceEmulator& e) { e.armReply(QStringLiteral("front.jpg"), {{"text", "GIF89a but nothing more"}}); }, "not an image"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(s_emulator->reset());
        c.arm(*s_emulator);
        QString why;
        std::optional<QByteArray> image;
        cbTestOnWorker([&] { image = CBConnectHTTP::fetchImage(c.url, &why); });
        EXPECT_FALSE(image) << c.name;
        // Only a fragment is compared, so the message may carry further detail around it.
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.why))) << c.name << ": " << why.toStdString();
    }
}

// The counterpart to the refusals: a genuine cover comes back whole and can be decoded.
TEST_F(CBConnectHTTPTest, FetchImageAnswersTheCloudCover)
{
    QString why;
    std::optional<QByteArray> image;
    cbTestOnWorker([&] { image = CBConnectHTTP::fetchImage(s_emulator->url(QStringLiteral("/cloud/covers/A1B2C3D4-0001")), &why); });
    // Fatal, with the reason printed, because the optional is dereferenced below.
    ASSERT_TRUE(image) << why.toStdString();
    EXPECT_EQ(image->size(), 1166);
    EXPECT_FALSE(QImage::fromData(*image).isNull());
}
