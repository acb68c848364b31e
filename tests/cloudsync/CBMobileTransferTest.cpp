// Sending an export archive to the phone application: the greeting, the command line, the blocks
// and the one-word answer, against a phone on loopback that answers as told.

#include "CBFakePhone.h"
#include "cloudsync/CBMobileDevice.h"
#include "cloudsync/CBMobileTransfer.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// Three whole blocks and a short one.
constexpr qint64 kArchiveSize = 3 * CBMobileTransfer::kBlockSize + 1234;

// Xorshift from a fixed, non-zero seed, so the same size gives the same bytes on every call and a
// failing run can be repeated. The seed must stay non-zero: from 0 every step gives 0 again and
// the archive would be all zeros.
QByteArray archiveBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x & 0xff);
    }
    return bytes;
}

// Plays the upload's listener: it records what is reported and asks for a cancel from the same
// record. The lock covers the two lists, so callbacks and readers may be on different threads. The
// public fields are outside that protection for the test: set cancelFrom and device before the
// transfer, read uploadingAtEveryBlock after it.
class RecordingDelegate : public CBMobileDeviceUploadDelegate
{
public:
    // Cancels once the progress has reached this much (never when negative).
    double cancelFrom = -1;
    const CBMobileDevice* device = nullptr;
    // Only ever ANDed, so a single report made while the device is not uploading, or with no
    // device set, leaves it false for good. With no report at all it stays true.
    bool uploadingAtEveryBlock = true;

    bool shouldCancel() override
    {
        std::lock_guard lock(m_mutex);
        // Judged by the latest report, so even a threshold of 0 cannot cancel before a first block
        // has been reported.
        return cancelFrom >= 0 && !m_progress.isEmpty() && m_progress.constLast() >= cancelFrom;
    }
    void setProgress(double progress, const QString& message) override
    {
        std::lock_guard lock(m_mutex);
        uploadingAtEveryBlock = uploadingAtEveryBlock && device && device->isUploading();
        m_progress.append(progress);
        m_messages.append(message);
    }
    QList<double> progress() const
    {
        std::lock_guard lock(m_mutex);
        return m_progress;
    }
    QStringList messages() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

private:
    mutable std::mutex m_mutex;
    QList<double> m_progress;
    QStringList m_messages;
};

struct TransferCase
{
    const char* name;
    CBFakePhone::Script script;
    int timeoutMs;
    double cancelFrom;
    bool succeeds;
    // Part of the error text on failure.
    const char* error;
    // Kept apart from succeeds because a refused or missing answer comes after the bytes: "OK in
    // capitals" fails although the phone has the whole archive.
    bool phoneGetsWholeArchive;
};

CBFakePhone::Script answering(const QByteArray& answer, bool close)
{
    CBFakePhone::Script script;
    script.answer = answer;
    script.closeAfterAnswer = close;
    return script;
}

CBFakePhone::Script greeting(CBFakePhone::Greeting greeting)
{
    CBFakePhone::Script script;
    script.greeting = greeting;
    return script;
}

// Generous, for cases that should end by themselves, so a slow machine does not turn them into
// time-outs.
constexpr int kLong = 30000;
// For the cases that must run into the time-out.
constexpr int kShort = 1000;

// The rows pin how an answer is judged: surrounding white space is ignored, letter case is not. An
// "ok" with neither line end nor close has nothing to mark its end, so that row takes the short
// time-out and must still succeed.
const TransferCase kTransferCases[] = {
    {"ok then closed", answering("ok", true), kLong, -1, true, "", true},
    {"ok and a line feed", answering("ok\n", false), kLong, -1, true, "", true},
    {"ok with spaces around", answering(" ok \r\n", false), kLong, -1, true, "", true},
    {"ok unterminated, connection left open", answering("ok", false), kShort, -1, true, "", true},
    {"OK in capitals", answering("OK\n", false), kLong, -1, false, "answered \"OK\"", true},
    {"an empty answer", answering("\n", false), kLong, -1, false, "answered \"\"", true},
    {"silence", answering("", false), kShort, -1, false, "did not confirm", true},
    {"closed after the greeting", greeting(CBFakePhone::Greeting::ThenClose), kLong, -1, false, "", false},
    {"greeting in two packets", greeting(CBFakePhone::Greeting::TwoPackets), kLong, -1, true, "", true},
    {"no greeting", greeting(CBFakePhone::Greeting::None), kShort, -1, false, "did not greet", false},
    {"cancel half-way", {}, kLong, 50, false, "cancelled", false},
};

class CBMobileTransferTest : public ::testing::TestWithParam<TransferCase>
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no case is judged on a
        // missing or partial archive.
        ASSERT_TRUE(m_dir.isValid());
        archivePath = m_dir.filePath(QStringLiteral("synch.zip"));
        archive = archiveBytes(kArchiveSize);
        // Local on purpose: its destructor closes the file when SetUp returns, flushing buffered
        // bytes before the transfer opens the path.
        QFile file(archivePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(archive), archive.size());
    }

    QTemporaryDir m_dir;
    QString archivePath;
    QByteArray archive;
};

TEST_P(CBMobileTransferTest, SendsTheArchiveAndJudgesTheAnswer)
{
    const TransferCase& c = GetParam();
    CBFakePhone phone(c.script);
    ASSERT_TRUE(phone.isListening());

    CBMobileDevice device(QStringLiteral("Ann's phone"));
    // The address is given by hand, with the port the phone is really listening on, so the phone
    // must exist before this call.
    device.setResolved(QStringLiteral("anns-phone.local."), QStringLiteral("127.0.0.1"), phone.port());
    device.setTimeoutMs(c.timeoutMs);
    RecordingDelegate delegate;
    delegate.cancelFrom = c.cancelFrom;
    delegate.device = &device;
    device.setDelegate(&delegate);

    struct Outcome
    {
        bool connected = false;
        bool sent = false;
        QString error;
    };
    // The upload is tried only after a successful connect, so a failure in either shows as sent
    // being false. The error is read before disconnect, to get what the connect or upload left.
    const Outcome outcome = runBesidePhone([&] {
        Outcome o;
        o.connected = device.connect();
        o.sent = o.connected && device.uploadData(archivePath);
        o.error = device.lastError();
        device.disconnect();
        return o;
    });

    EXPECT_EQ(outcome.sent, c.succeeds) << outcome.error.toStdString();
    EXPECT_TRUE(delegate.uploadingAtEveryBlock);
    EXPECT_FALSE(device.isUploading());
    if (c.succeeds) {
        EXPECT_TRUE(outcome.error.isEmpty());
    } else {
        EXPECT_FALSE(outcome.error.isEmpty());
        EXPECT_TRUE(outcome.error.contains(QLatin1String(c.error))) << outcome.error.toStdString();
    }
    EXPECT_EQ(phone.receivedWhole(), c.phoneGetsWholeArchive);
    if (c.phoneGetsWholeArchive) {
        EXPECT_TRUE(phone.md5Matches());
        EXPECT_EQ(phone.received(), archive);
        // Every block reported, the last (short) one reaching 100.
        const QList<double> progress = delegate.progress();
        // Three whole blocks and the short one make 4 reports. This is an ASSERT because the first
        // and last elements are read next, which an empty list does not have.
        ASSERT_EQ(progress.size(), 4);
        EXPECT_DOUBLE_EQ(progress.constLast(), 100.0);
        EXPECT_DOUBLE_EQ(progress.constFirst(), 100.0 * CBMobileTransfer::kBlockSize / kArchiveSize);
        EXPECT_EQ(delegate.messages().constFirst(), QStringLiteral("Sending collection"));
    }
    if (c.script.greeting == CBFakePhone::Greeting::None) {
        // Nothing is sent before the phone has spoken.
        EXPECT_TRUE(phone.commandLine().isEmpty());
    }
    if (c.cancelFrom >= 0) {
        // The cancel is seen before the next block: no block goes after the one that passed half-way.
        const QList<double> progress = delegate.progress();
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_GE(progress.constLast(), c.cancelFrom);
        // All reports but the last must lie below the threshold. With a block B larger than the
        // 1234-byte tail, the first block gives under 34 and the second, 2B of 3B + 1234, gives
        // over 50, so the list should end at the second.
        for (qsizetype k = 0; k + 1 < progress.size(); ++k)
            EXPECT_LT(progress[k], c.cancelFrom);
        EXPECT_LT(progress.constLast(), 100.0);
    }
}

// Test names may hold only letters, digits and underscores, so "cancel half-way" becomes
// cancel_half_way. Names must still differ after this replacement. The cast matters because
// isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Phone, CBMobileTransferTest, ::testing::ValuesIn(kTransferCases),
                         [](const ::testing::TestParamInfo<TransferCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST(CBMobileTransferCommandTest, CommandLineIsFileSizeDigestAndAFinalSpacedLineFeed)
{
    const QByteArray bytes = archiveBytes(1234);
    const QString md5 = MD5::MD5DigestHex(bytes);
    EXPECT_EQ(CBMobileTransfer::commandLine(1234, md5), QStringLiteral("file 1234 ") + md5 + QStringLiteral(" \n"));
}

TEST(CBMobileTransferCommandTest, ThePhoneGetsTheCommandLineOnceBeforeTheBytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("synch.zip"));
    const QByteArray bytes = archiveBytes(1234);
    {
        // The inner scope closes the file, so all its bytes are on disk before send reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    CBFakePhone phone;
    const CBMobileTransfer::Result result = runBesidePhone(
        [&] { return CBMobileTransfer::send(QStringLiteral("127.0.0.1"), phone.port(), path); });
    EXPECT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.answer, QStringLiteral("ok"));
    EXPECT_EQ(phone.commandLine(), QByteArray("file 1234 " + MD5::MD5DigestHex(bytes).toLatin1() + " \n"));
    EXPECT_EQ(phone.received(), bytes);
    // The greeting, command, bytes and answer all share one connection.
    EXPECT_EQ(phone.connections(), 1);
}

TEST(CBMobileTransferCommandTest, NoPhoneListeningIsAConnectionErrorNamingTheAddress)
{
    quint16 port = 0;
    {
        // Listening without a port number lets the system pick a free one. The server is gone at
        // the end of the block, leaving a port number with no listener behind it.
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        port = closed.serverPort();
    }
    CBMobileDevice device(QStringLiteral("Gone"));
    device.setResolved(QStringLiteral("gone.local."), QStringLiteral("127.0.0.1"), port);
    EXPECT_FALSE(device.connect());
    EXPECT_TRUE(device.lastError().contains(QStringLiteral("127.0.0.1"))) << device.lastError().toStdString();
    EXPECT_FALSE(device.uploadData(QStringLiteral("/nonexistent")));
}

TEST(CBMobileTransferCommandTest, AnUnresolvedPhoneCannotConnect)
{
    // setResolved is never called, so there is no address to try and connect must fail with an
    // error text.
    CBMobileDevice device(QStringLiteral("Not yet"));
    EXPECT_FALSE(device.connect());
    EXPECT_FALSE(device.lastError().isEmpty());
}

} // namespace
