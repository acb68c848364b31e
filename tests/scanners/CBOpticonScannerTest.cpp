// The serial scanner on the simulated device: start, presence, reading and trimming the stored
// barcodes, driver failures, and no driver event after stop.

#include "CBTestEventLoop.h"
#include "CBWarningCatcher.h"
#include "platform/CBNotificationCenter.h"
#include "scanners/CBOpticonScanner.h"
#include "scanners/CBOpticonSimulator.h"

#include <cstring>

namespace {

// Tests the scanner against a simulated device that stores records and posts driver events. A
// typical test starts the scanner, stores records and announces them; deliverEvents() then runs
// the queued event, in which the scanner reads the batch, trims the barcodes, calls the intake
// once and clears the device. The fixture records the intake calls and the device keeps count of
// calls, clears and live interfaces, so both sides can be checked. The event target is shared by
// the whole application, so a handler or switch left on it would reach into later tests.
class CBOpticonScannerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Some tests call SetUp() again for each case. The old scanner is destroyed before its
        // successor is built, which stops it; assigning the new one directly would build it while
        // the old one was still running.
        delivered.clear();
        scanner.reset();
        device = std::make_shared<CBOpticonSimulator>();
        scanner = std::make_unique<CBOpticonScanner>(device);
        scanner->setIntake([this](const QStringList& codes) { delivered.append(codes); });
    }

    // Lets the queued driver events through: each is one posted call on the main thread.
    static void deliverEvents() { QCoreApplication::sendPostedEvents(); }

    // Shared with the scanner, so a test can still question the device after the scanner is
    // destroyed.
    std::shared_ptr<CBOpticonSimulator> device;
    std::unique_ptr<CBOpticonScanner> scanner;
    QList<QStringList> delivered;
};

} // namespace

TEST_F(CBOpticonScannerTest, StartTakesThePresenceAndPolls)
{
    CBWarningCatcher warnings;
    // The device is already plugged in, and start() picks up its presence by itself, so no
    // deliverEvents() is needed.
    scanner->start();
    EXPECT_TRUE(scanner->isRunning());
    EXPECT_TRUE(scanner->isConnected());
    EXPECT_TRUE(device->isPolling());
    EXPECT_TRUE(warnings.all().contains(QStringLiteral("Library Version: SIM 1.0")));
    // The whole call log is compared, so a second start() that opened or queried anything would
    // show.
    const QStringList calls = device->calls();
    scanner->start(); // running: nothing
    EXPECT_EQ(device->calls(), calls);
    EXPECT_EQ(scanner->scannerType(), 2);
}

TEST_F(CBOpticonScannerTest, PlugAndUnplugEventsMoveConnected)
{
    // This device begins unplugged. The scanner is rebuilt with it, since the one from SetUp() was
    // given the other device.
    device = std::make_shared<CBOpticonSimulator>(false);
    scanner = std::make_unique<CBOpticonScanner>(device);
    QStringList notices;
    const int token = CBNotificationCenter::defaultCenter().addObserver(
        {}, scanner.get(), [&](const CBNotification& n) { notices.append(n.name); });
    // Starting without a device posts no disconnect notice; the first notice comes from plugIn().
    scanner->start();
    EXPECT_FALSE(scanner->isConnected());
    device->plugIn();
    // Driver events are queued, so the connected state changes only once they are run.
    deliverEvents();
    EXPECT_TRUE(scanner->isConnected());
    device->unplug();
    deliverEvents();
    CBNotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(notices, (QStringList{CBScannerDidConnectNotification, CBScannerDidDisconnectNotification}));
}

// Each row is stored, announced once and read as one batch. L, the first byte of a record, is one
// more than the number of text characters, so L 14 goes with 13 digits. With time stamps on, the
// last four characters are the stamp: L 18 means 17 characters, of which 13 remain.
TEST_F(CBOpticonScannerTest, StoredRecordsAsTheyAreDelivered)
{
    struct Record
    {
        int length; // -1: as the device makes it from the text
        // In the codes used here the form with a two-digit add-on is the plain code plus 0x40, and
        // the five-digit form is the plain code plus 0x80: EAN-13 is 0x0b, 0x4b and 0x8b.
        std::uint8_t symbology;
        QByteArray text;
    };
    struct Case
    {
        const char* name;
        bool timeStamps;
        QList<Record> records;
        QStringList barcodes;
    };
    // Add-on digits are cut from the end according to the symbology: 0x8b with 18 digits loses
    // five and leaves 13, 0x50 with 10 loses two and leaves 8. The stamp goes first: 14 digits
    // plus 4 make 18, then 14, then 12. A record left without text is skipped and the rest of the
    // batch still goes out.
    const Case cases[] = {
        {"two, in device order", false, {{-1, 0x0b, "4006381333931"}, {-1, 0x08, "036000291452"}},
         {"4006381333931", "036000291452"}},
        {"UPC-A + 2 of 14 gives 12", false, {{-1, 0x48, "03600029145212"}}, {"036000291452"}},
        {"EAN-13 + 5 gives 13", false, {{-1, 0x8b, "978030640615751299"}}, {"9780306406157"}},
        {"EAN-13 + 2 gives 13", false, {{-1, 0x4b, "400638133393112"}}, {"4006381333931"}},
        {"UPC-A + 5 keeps 17", false, {{-1, 0x88, "03600029145212345"}}, {"03600029145212345"}},
        {"UPC-E + 5 drops 5", false, {{-1, 0x89, "0123456512345"}}, {"01234565"}},
        {"UPC-E1 + 2 drops 2", false, {{-1, 0x50, "0123456512"}}, {"01234565"}},
        {"time stamp: L 18, 17 characters give 13", true, {{18, 0x0b, "40063813339310912"}}, {"4006381333931"}},
        {"time stamp as the device adds it", true, {{-1, 0x0b, "4006381333931"}}, {"4006381333931"}},
        {"time stamp then add-on", true, {{-1, 0x48, "03600029145212"}}, {"036000291452"}},
        {"L 0 skipped", false, {{-1, 0x0b, "123"}, {0, 0x0b, "456"}}, {"123"}},
        {"empty text skipped", false, {{5, 0x0b, ""}, {-1, 0x0b, "456"}}, {"456"}},
        {"L 1 keeps nothing", false, {{1, 0x0b, "1"}, {-1, 0x0b, "456"}}, {"456"}},
        {"unknown symbology untrimmed", false, {{-1, 0x7e, "03600029145212"}}, {"03600029145212"}},
        {"text shorter than L keeps what there is", false, {{40, 0x0b, "12345"}}, {"12345"}},
        {"add-on longer than the text gives nothing", false, {{-1, 0x89, "123"}, {-1, 0x0b, "9"}}, {"9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Set before anything is stored, because storeScan() adds the stamp when the mode is on.
        device->setRTCMode(c.timeStamps);
        scanner->start();
        for (const Record& r : c.records) {
            // A given length goes into the record even where it disagrees with the text, as in the
            // rows with L 0, 1 and 40.
            if (r.length >= 0)
                device->storeRecord(std::uint8_t(r.length), r.symbology, r.text);
            else
                device->storeScan(r.symbology, r.text);
        }
        device->announceData();
        deliverEvents();
        QStringList expected;
        for (const QString& code : c.barcodes)
            expected.append(code);
        // One announcement makes one intake call with all the codes, not one call per code.
        EXPECT_EQ(delivered, QList<QStringList>{expected});
        // A single clear empties the device, skipped records included.
        EXPECT_EQ(device->storedCount(), 0);
        EXPECT_EQ(device->clearCount(), 1);
    }
}

// A stamped record needs an L of at least 6: one for the symbology, four for the stamp and one for
// text. L 5 leaves 5 - 1 - 4 = 0 characters and so holds no barcode.
TEST_F(CBOpticonScannerTest, ARecordWithLBelowFiveAndTimeStampsHoldsNoBarcode)
{
    for (std::uint8_t length : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(int(length));
        std::uint8_t record[kCBOpticonRecordSize] = {};
        record[0] = length;
        record[1] = 0x0b;
        // Four characters are copied without their zero byte; the zeroed array supplies it.
        std::memcpy(record + 2, "1234", 4);
        EXPECT_FALSE(CBOpticonRecordText(record, kCBOpticonRecordSize, true).has_value());
    }
    // The smallest stamped record with a barcode: 6 - 1 - 4 = 1 character keeps "X" and drops
    // "0912".
    std::uint8_t record[kCBOpticonRecordSize] = {6, 0x0b};
    std::memcpy(record + 2, "X0912", 5);
    EXPECT_EQ(CBOpticonRecordText(record, kCBOpticonRecordSize, true), std::optional<QString>(QStringLiteral("X")));

    device->setRTCMode(true);
    scanner->start();
    device->storeRecord(3, 0x0b, "12");
    device->storeRecord(4, 0x0b, "123");
    // scan() stores and announces in one step, so the two short records are read in the same batch
    // and must be passed over.
    device->scan(0x0b, "4006381333931");
    deliverEvents();
    EXPECT_EQ(delivered, QList<QStringList>{{QStringLiteral("4006381333931")}});
}

TEST_F(CBOpticonScannerTest, SkippedRecordsWriteNoLine)
{
    scanner->start();
    device->storeRecord(0, 0x0b, "4006381333931");
    device->storeRecord(14, 0x0b, "");
    // Created after start(), whose own log lines would otherwise be caught as well.
    CBWarningCatcher warnings;
    device->announceData();
    deliverEvents();
    // A batch with no barcode left makes no intake call at all, rather than one with an empty
    // list, yet the device is still cleared.
    EXPECT_TRUE(delivered.isEmpty());
    EXPECT_EQ(device->clearCount(), 1);
    EXPECT_FALSE(warnings.all().contains(QStringLiteral("Code type"))) << warnings.all().toStdString();
    EXPECT_FALSE(warnings.all().contains(QStringLiteral("code "))) << warnings.all().toStdString();
}

TEST_F(CBOpticonScannerTest, ARecordWithoutItsZeroByteIsReadToItsEndOnly)
{
    std::uint8_t record[8];
    // There is no zero byte anywhere and L claims 249 characters, so only the size passed in can
    // stop the read: 8 bytes less the two leading ones leave six.
    std::memset(record, 'A', sizeof record);
    record[0] = 250;
    record[1] = 0x01;
    EXPECT_EQ(CBOpticonRecordText(record, sizeof record, false), std::optional<QString>(QStringLiteral("AAAAAA")));
}

// Whichever of these calls fails, nothing is delivered and nothing is cleared, so the three
// records stay on the device.
TEST_F(CBOpticonScannerTest, DriverFailuresDropTheBatch)
{
    struct Case
    {
        const char* call;
        int fromIndex;
        const char* logged;
        bool cleared;
    };
    // getBarcode fails from index 1, when the first record has already been read. That one must be
    // dropped too: it is still stored and would otherwise be delivered again with the next batch.
    const Case cases[] = {
        {"readData", 0, "NSArray *extractBarcodes(OPNInterface): readData() failed", false},
        {"getASCIIMode", 0, "getASCIIMode() failed", false},
        {"getRTCMode", 0, "getRTCMode() failed", false},
        {"getBarcode", 1, "getBarcode() failed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        SetUp();
        scanner->start();
        device->storeRecord(14, 0x0b, "4006381333931");
        device->storeRecord(13, 0x08, "036000291452");
        device->storeRecord(14, 0x0b, "9780306406157");
        // Set after start(), so the failure hits the reading and not the start.
        device->failCall(QLatin1String(c.call), c.fromIndex);
        CBWarningCatcher warnings;
        device->announceData();
        deliverEvents();
        EXPECT_TRUE(delivered.isEmpty());
        EXPECT_EQ(device->storedCount(), 3);
        EXPECT_EQ(device->clearCount(), 0);
        EXPECT_TRUE(warnings.all().contains(QLatin1String(c.logged))) << warnings.all().toStdString();
    }
}

TEST_F(CBOpticonScannerTest, NoASCIIModeDeliversNothing)
{
    scanner->start();
    device->setASCIIMode(false);
    CBWarningCatcher warnings;
    device->scan(0x0b, "4006381333931");
    deliverEvents();
    EXPECT_TRUE(delivered.isEmpty());
    EXPECT_EQ(device->storedCount(), 1);
    EXPECT_TRUE(warnings.all().contains(QStringLiteral("NSArray *extractBarcodes(OPNInterface): no ASCII mode")));
}

// A failed clear costs no barcode: the batch goes to the intake although its record is still
// stored.
TEST_F(CBOpticonScannerTest, AFailingClearStillDelivers)
{
    scanner->start();
    device->failCall(QStringLiteral("clearDataCmd"));
    CBWarningCatcher warnings;
    device->scan(0x0b, "4006381333931");
    deliverEvents();
    EXPECT_EQ(delivered, QList<QStringList>{{QStringLiteral("4006381333931")}});
    EXPECT_EQ(device->storedCount(), 1);
    EXPECT_TRUE(warnings.all().contains(QStringLiteral("clearDataCmd() failed")));
}

// start() fails once at polling and once at installing the handler. Both times it must give back
// the interface it opened, or the device would count it as live.
TEST_F(CBOpticonScannerTest, AFailedStartLeavesItStopped)
{
    {
        device->failCall(QStringLiteral("enablePolling"));
        CBWarningCatcher warnings;
        scanner->start();
        EXPECT_FALSE(scanner->isRunning());
        EXPECT_EQ(device->liveInterfaces(), 0);
        EXPECT_EQ(CBOpticonEventTarget::applicationTarget().installedHandlerCount(), 0);
        EXPECT_TRUE(warnings.all().contains(QStringLiteral("-[CBOpticonScanner start]: enablePolling failed")));
    }
    // A fresh device is needed, as the old one still fails enablePolling.
    SetUp();
    CBOpticonEventTarget::applicationTarget().setInstallFailsForTesting(true);
    CBWarningCatcher warnings;
    scanner->start();
    // The switch sits on the shared target; left on, it would make the starts of later tests fail.
    CBOpticonEventTarget::applicationTarget().setInstallFailsForTesting(false);
    EXPECT_FALSE(scanner->isRunning());
    EXPECT_EQ(device->liveInterfaces(), 0);
    EXPECT_TRUE(warnings.all().contains(
        QStringLiteral("-[CBOpticonScanner start]: InstallApplicationEventHandler failed!")));
}

TEST_F(CBOpticonScannerTest, NoEventReachesAStoppedScanner)
{
    scanner->start();
    device->storeRecord(14, 0x0b, "4006381333931");
    device->announceData(); // queued before the stop
    // The announcement is still in the queue; when it runs, it must reach neither the intake nor
    // the closed interface.
    scanner->stop();
    EXPECT_EQ(CBOpticonEventTarget::applicationTarget().installedHandlerCount(), 0);
    deliverEvents();
    EXPECT_TRUE(delivered.isEmpty());
    EXPECT_EQ(device->callsOnDeadInterfaces(), 0);
    EXPECT_EQ(device->liveInterfaces(), 0);
    // Destroying a running scanner stops it too.
    scanner->start();
    device->announceData();
    // Again an event is pending, this time for a scanner that no longer exists, so a handler left
    // behind would use a dangling pointer.
    scanner.reset();
    deliverEvents();
    EXPECT_EQ(device->callsOnDeadInterfaces(), 0);
    EXPECT_EQ(device->liveInterfaces(), 0);
}

TEST_F(CBOpticonScannerTest, OtherEventsAreNotTaken)
{
    scanner->start();
    auto& target = CBOpticonEventTarget::applicationTarget();
    // A known kind is not enough when the event class is another one.
    EXPECT_EQ(target.sendEvent({CBOpticonSimulator::kEventClass + 1, CBOpticonSimulator::kKindInsert}),
              kCBEventNotHandledErr);
    // Here the class fits and the kind is unknown; the last argument is the scanner the handler
    // works on.
    EXPECT_EQ(CBOpticonHandler(nullptr, {CBOpticonSimulator::kEventClass, 99}, scanner.get()), kCBEventNotHandledErr);
    EXPECT_EQ(CBOpticonHandler(nullptr, {CBOpticonSimulator::kEventClass + 1, 1}, scanner.get()), kCBEventNotHandledErr);
    // sendEvent() runs the handler at once, so the state can be checked without deliverEvents().
    // The result 0 means the event was taken.
    EXPECT_EQ(target.sendEvent({CBOpticonSimulator::kEventClass, CBOpticonSimulator::kKindRemove}), 0);
    EXPECT_FALSE(scanner->isConnected());
}

TEST_F(CBOpticonScannerTest, WithoutADriverItNeverConnects)
{
    CBOpticonScanner none;
    none.start();
    EXPECT_FALSE(none.isRunning());
    EXPECT_FALSE(none.isConnected());
    EXPECT_EQ(CBOpticonScanner::sharedScanner()->driver(), nullptr);
}

TEST_F(CBOpticonScannerTest, SymbologyNamesAndTrimming)
{
    EXPECT_EQ(CBOpticonSymbologyName(0x0b), QStringLiteral("EAN-13"));
    EXPECT_EQ(CBOpticonSymbologyName(0x90), QStringLiteral("UPC-E1 + 5"));
    EXPECT_EQ(CBOpticonSymbologyName(0x16), QStringLiteral("Bookland"));
    EXPECT_TRUE(CBOpticonSymbologyName(0x7e).isNull());
    // Trimming stops at empty text: 0x48 would cut two characters where there is one, and 0x8a
    // cuts all five of "12345".
    EXPECT_EQ(CBOpticonTrimAddOn(0x48, QStringLiteral("1")), QString(QLatin1String("")));
    EXPECT_EQ(CBOpticonTrimAddOn(0x8a, QStringLiteral("12345")), QString(QLatin1String("")));
}
