// The keyboard-wedge scanner: captures made by a test encoder of the reader's output form, fed as
// key events; the capture timer runs on the test's clock.

#include "CBCueCatCapture.h"
#include "CBManualClock.h"
#include "CBWarningCatcher.h"
#include "platform/CBNotificationCenter.h"
#include "scanners/CBCueCatScanner.h"
#include "shell/CBApplication.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

namespace {

// Drives the scanner through handleEvent() and checks which keys it swallows, what its intake
// receives and when a capture ends. F10 opens a capture, typed characters fill its buffer, and
// Return or Enter closes it and decodes the dot-separated pieces; a two-second timer drops a
// capture that is not closed in time. The fixture records the intake calls and counts beeps, while
// type() and press() feed the keys. The last two tests use other scanners: one watches a fake USB
// presence, the other gets its events through the application.
QKeyEvent cueCatKeyPress(int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return QKeyEvent(QEvent::KeyPress, key, modifiers, text);
}

// A typed character as the keyboard sends it: upper-case letters with Shift.
QKeyEvent cueCatTypedKey(QChar c)
{
    // Qt names a letter key by its upper-case code whatever the case typed, so 'a' becomes Key_A
    // with text "a" and no modifier, and 'E' becomes Key_E with text "E" and Shift. Digits and the
    // dot use their own character code as the key.
    const bool upper = c.isUpper();
    const int key = c.isLetter() ? c.toUpper().unicode() : c.unicode();
    return cueCatKeyPress(key, QString(c), upper ? Qt::ShiftModifier : Qt::NoModifier);
}

// The scanner owns this object, but the presence itself lives in the test behind the pointer, so a
// test can flip it after handing the object over. Flipping the bool alone tells the scanner
// nothing; changed() has to follow. The bool must outlive the scanner.
class CueCatFakeUsbPresence final : public CBUsbPresence
{
public:
    explicit CueCatFakeUsbPresence(bool* present) : m_present(present) {}
    bool isPresent() const override { return *m_present; }
    void setChangeHandler(std::function<void()> handler) override { m_handler = std::move(handler); }
    void changed() const
    {
        if (m_handler)
            m_handler();
    }

private:
    bool* m_present;
    std::function<void()> m_handler;
};

class CBCueCatScannerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One entry per intake call, so a code delivered twice and two codes in one call look
        // different in the comparisons.
        scanner.setIntake([this](const QStringList& codes) { delivered.append(codes); });
        // The beep hook is static and would outlive the fixture; TearDown() clears it, or a later
        // beep would write through a dangling this.
        CBCueCatScanner::setBeepForTesting([this] { ++beeps; });
    }
    void TearDown() override { CBCueCatScanner::setBeepForTesting({}); }

    // F10, the text, then Return; answers whether every key was consumed.
    bool type(const QString& capture, bool withReturn = true)
    {
        bool consumed = press(cueCatKeyPress(Qt::Key_F10));
        // press() stands left of && so that every key is sent even after one was refused; the
        // other way round, the first refusal would cut the capture short.
        for (QChar c : capture)
            consumed = press(cueCatTypedKey(c)) && consumed;
        if (withReturn)
            consumed = press(cueCatKeyPress(Qt::Key_Return, QStringLiteral("\r"))) && consumed;
        return consumed;
    }

    // Taking the event by value lets callers pass a temporary, whose address handleEvent() needs.
    bool press(QKeyEvent event) { return scanner.handleEvent(&event); }

    // Declared before scanner, so it is built first and destroyed after it.
    CBManualClock clock;
    CBCueCatScanner scanner;
    QList<QStringList> delivered;
    int beeps = 0;
};

} // namespace

// Splitting a capture at its dots gives five pieces with an empty one at each end, so serial, type
// and code sit at 1, 2 and 3. Another count, an empty piece or one that cannot be decoded gives a
// null string.
TEST_F(CBCueCatScannerTest, PiecesDecodeOnlyFromFivePieces)
{
    const QString capture = CBCueCatCapture::capture("123", "E13", "9780306406157");
    EXPECT_EQ(CBCueCatScanner::extractString(capture, 1), QStringLiteral("123"));
    EXPECT_EQ(CBCueCatScanner::extractString(capture, 3), QStringLiteral("9780306406157"));
    EXPECT_TRUE(CBCueCatScanner::extractString(capture, 0).isNull()); // the empty piece before the first "."
    // Without the closing dot there are four pieces, and even the intact code piece is refused.
    EXPECT_TRUE(CBCueCatScanner::extractString(capture.chopped(1), 3).isNull());
    EXPECT_TRUE(CBCueCatScanner::extractString(QStringLiteral(".a..c."), 2).isNull());
    // Bytes that are no UTF-8 give no piece.
    EXPECT_TRUE(CBCueCatScanner::extractString(u'.' + CBCueCatCapture::encodePiece("\xff\xfe") + u"...", 1).isNull());
    // A zero byte ends the piece.
    EXPECT_EQ(CBCueCatScanner::extractString(u'.' + CBCueCatCapture::encodePiece(QByteArray("12\0" "34", 5)) + u"...", 1),
              QStringLiteral("12"));
}

// Runs complete captures from F10 to Return. Each row gives the one code expected at the intake,
// or null where decoding fails, and the text that must appear in the log, or nullptr where the log
// is not checked.
TEST_F(CBCueCatScannerTest, CapturesDecodeByType)
{
    struct Case
    {
        const char* name;
        QString capture;
        QString barcode; // null: none reaches the intake
        const char* logged;
    };
    const QString fourPieces = u'.' + CBCueCatCapture::encodePiece("1") + u'.' + CBCueCatCapture::encodePiece("E13") + u'.' +
                               CBCueCatCapture::encodePiece("978030640615");
    // The capture already ends in a dot, so one more piece and one more dot make six.
    const QString sixPieces = CBCueCatCapture::capture("1", "E13", "978030640615") + CBCueCatCapture::encodePiece("9") + u'.';
    // Check digit example: the digits of 978030640615, weighted 1, 3, 1, 3 and so on, add up to
    // 93, and 7 brings that to 100, giving 9780306406157. Twelve zeros add up to 0 and need a 0,
    // not a 10. The 18 digits of the IB5 row keep their first 13.
    const Case cases[] = {
        {"E13 of 12 digits gets its check digit", CBCueCatCapture::capture("1", "E13", "978030640615"),
         QStringLiteral("9780306406157"), nullptr},
        {"twelve zeros get a 0", CBCueCatCapture::capture("1", "E13", "000000000000"), QStringLiteral("0000000000000"), nullptr},
        {"IBN of 12 digits gets its check digit", CBCueCatCapture::capture("1", "IBN", "400638133393"),
         QStringLiteral("4006381333931"), nullptr},
        {"E13 of 13 digits as it is", CBCueCatCapture::capture("1", "E13", "4006381333931"), QStringLiteral("4006381333931"),
         nullptr},
        {"E13 of other length as it is", CBCueCatCapture::capture("1", "E13", "12345"), QStringLiteral("12345"), nullptr},
        {"IB5 of 18 cut to 13", CBCueCatCapture::capture("1", "IB5", "978030640615751299"), QStringLiteral("9780306406157"),
         nullptr},
        {"IB5 shorter stays whole", CBCueCatCapture::capture("1", "IB5", "97803"), QStringLiteral("97803"), nullptr},
        {"UPA unchanged", CBCueCatCapture::capture("1", "UPA", "036000291452"), QStringLiteral("036000291452"), nullptr},
        {"C39 unchanged", CBCueCatCapture::capture("1", "C39", "ABC-123"), QStringLiteral("ABC-123"), nullptr},
        {"unknown type logged and delivered", CBCueCatCapture::capture("1", "QRX", "777"), QStringLiteral("777"),
         "Barcode 'QRX:777' not suported"},
        {"4 pieces give none", fourPieces, QString(), "Could not decode CueCat string"},
        {"6 pieces give none", sixPieces, QString(), "Could not decode CueCat string"},
        {"empty code piece gives none", u'.' + CBCueCatCapture::encodePiece("1") + u'.' + CBCueCatCapture::encodePiece("E13") + u"..",
         QString(), "Could not decode CueCat string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one scanner and one set of records, so what the previous row left is
        // cleared first.
        delivered.clear();
        beeps = 0;
        CBWarningCatcher warnings;
        // The keys are swallowed even where the capture turns out to be undecodable, since that
        // shows only at the Return.
        EXPECT_TRUE(type(c.capture));
        if (c.barcode.isNull())
            EXPECT_TRUE(delivered.isEmpty());
        else
            EXPECT_EQ(delivered, QList<QStringList>{{c.barcode}});
        // The beep marks a failed decode only: the unknown type QRX is logged yet delivered, so it
        // must stay silent.
        EXPECT_EQ(beeps, c.barcode.isNull() ? 1 : 0);
        if (c.logged)
            EXPECT_TRUE(warnings.all().contains(QLatin1String(c.logged))) << warnings.all().toStdString();
        // Success and failure must both end the capture and remove its timer, or the next ordinary
        // keys would be swallowed.
        EXPECT_FALSE(scanner.isScanning());
        EXPECT_FALSE(scanner.hasCaptureTimer());
    }
}

// Outside a capture these events go on to the application. Inside one, key releases and bare
// modifiers are held back as well, although they carry no character for the buffer.
TEST_F(CBCueCatScannerTest, KeysAroundACapture)
{
    struct Step
    {
        const char* name;
        QEvent::Type eventType;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool duringCapture;
        bool consumed;
    };
    const Step steps[] = {
        {"key up outside passes", QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, false, false},
        {"key up inside is swallowed", QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, true, true},
        {"modifier outside passes", QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, false, false},
        {"modifier inside is swallowed", QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, true, true},
        {"plain key outside passes", QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Each row starts without a capture, whatever the row before left open.
        scanner.reset();
        if (step.duringCapture)
            ASSERT_TRUE(press(cueCatKeyPress(Qt::Key_F10)));
        QKeyEvent event(step.eventType, step.key, step.modifiers);
        EXPECT_EQ(scanner.handleEvent(&event), step.consumed);
        // None of these events may open or close a capture.
        EXPECT_EQ(scanner.isScanning(), step.duringCapture);
        // Swallowed keys add nothing to the capture.
        if (step.duringCapture)
            EXPECT_EQ(scanner.string(), QString(QLatin1String("")));
    }
}

// With Control held the key's text is the control code 0x03, yet the buffer must get "c". With
// Shift and Alt it gets "C". The arrow key has no text: it is swallowed and adds nothing.
TEST_F(CBCueCatScannerTest, AKeyWithControlAddsItsCharacterNotAControlCode)
{
    ASSERT_TRUE(press(cueCatKeyPress(Qt::Key_F10)));
    EXPECT_TRUE(press(cueCatKeyPress(Qt::Key_C, QStringLiteral("\x03"), Qt::ControlModifier)));
    EXPECT_TRUE(press(cueCatKeyPress(Qt::Key_C, QStringLiteral("C"), Qt::ShiftModifier | Qt::AltModifier)));
    EXPECT_TRUE(press(cueCatKeyPress(Qt::Key_Left)));
    EXPECT_EQ(scanner.string(), QStringLiteral("cC"));
}

TEST_F(CBCueCatScannerTest, EnterEndsACaptureAsReturnDoes)
{
    const QString capture = CBCueCatCapture::capture("1", "UPA", "036000291452");
    ASSERT_TRUE(type(capture, false));
    // The keypad key has its own key code and carries the keypad modifier; neither may keep it
    // from closing the capture.
    EXPECT_TRUE(press(cueCatKeyPress(Qt::Key_Enter, QStringLiteral("\r"), Qt::KeypadModifier)));
    EXPECT_EQ(delivered, QList<QStringList>{{QStringLiteral("036000291452")}});
}

TEST_F(CBCueCatScannerTest, ADecodedCodeReachesTheIntakeOnceAndSetsTheFields)
{
    ASSERT_TRUE(type(CBCueCatCapture::capture("0001", "E13", "978030640615")));
    clock.advance(10.0); // the stopped timer does nothing later
    EXPECT_EQ(delivered, QList<QStringList>{{QStringLiteral("9780306406157")}});
    EXPECT_EQ(scanner.serial(), QStringLiteral("0001"));
    EXPECT_EQ(scanner.type(), QStringLiteral("E13"));
    // The field keeps the 12 digits as read; only the code sent to the intake gets the check
    // digit.
    EXPECT_EQ(scanner.code(), QStringLiteral("978030640615"));
    EXPECT_TRUE(scanner.description().endsWith(QStringLiteral("{code = 978030640615; type = E13;}")));
    // A second Return with no capture is an ordinary key.
    EXPECT_FALSE(press(cueCatKeyPress(Qt::Key_Return, QStringLiteral("\r"))));
    EXPECT_EQ(delivered.size(), 1);
}

TEST_F(CBCueCatScannerTest, ACaptureWithoutReturnIsDroppedAfterTwoSeconds)
{
    ASSERT_TRUE(type(CBCueCatCapture::capture("1", "E13", "978030640615"), false));
    // Typing takes no time on the manual clock, so the two steps look at 1.99 and 2.01 seconds,
    // just either side of the limit.
    clock.advance(1.99);
    EXPECT_TRUE(scanner.isScanning());
    clock.advance(0.02);
    EXPECT_FALSE(scanner.isScanning());
    EXPECT_TRUE(scanner.string().isNull());
    // With the capture gone, Return is an ordinary key again and decodes nothing.
    EXPECT_FALSE(press(cueCatKeyPress(Qt::Key_Return, QStringLiteral("\r"))));
    EXPECT_TRUE(delivered.isEmpty());
}

TEST_F(CBCueCatScannerTest, F10MidCaptureStartsAFreshCaptureWithAFreshTimer)
{
    ASSERT_TRUE(type(QStringLiteral(".garbage"), false));
    clock.advance(1.5);
    const QString capture = CBCueCatCapture::capture("1", "UPA", "036000291452");
    ASSERT_TRUE(type(capture, false)); // its F10 drops ".garbage"
    EXPECT_EQ(scanner.string(), capture);
    clock.advance(1.5); // 3.0 s after the first F10: the first timer is gone
    // The second F10 came at 1.5 s, so its timer runs to 3.5 s; the first would have ended the
    // capture at 2.0 s.
    EXPECT_TRUE(scanner.isScanning());
    EXPECT_TRUE(press(cueCatKeyPress(Qt::Key_Return, QStringLiteral("\r"))));
    EXPECT_EQ(delivered, QList<QStringList>{{QStringLiteral("036000291452")}});
}

// A click ends the scanning state but keeps the buffer and its timer. From then on keys pass
// through and Return decodes nothing, while the text typed so far lingers until the timer removes
// it.
TEST_F(CBCueCatScannerTest, AClickEndsTheHoldOnKeysAndTheTimerDropsTheBuffer)
{
    ASSERT_TRUE(type(QStringLiteral(".abc"), false));
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // The click itself is not consumed, so it still reaches its window.
    EXPECT_FALSE(scanner.handleEvent(&click));
    EXPECT_FALSE(scanner.isScanning());
    // The following keys and the Return reach the focused window.
    EXPECT_FALSE(press(cueCatTypedKey(u'x')));
    EXPECT_FALSE(press(cueCatKeyPress(Qt::Key_Return, QStringLiteral("\r"))));
    EXPECT_EQ(scanner.string(), QStringLiteral(".abc"));
    clock.advance(2.0);
    EXPECT_TRUE(scanner.string().isNull());
    EXPECT_TRUE(delivered.isEmpty());
}

TEST_F(CBCueCatScannerTest, PresenceFollowsTheUsbWatchWithOneNoticePerChange)
{
    bool present = true;
    auto owned = std::make_unique<CueCatFakeUsbPresence>(&present);
    // Ownership moves into the scanner below; this raw pointer stays valid as long as watched
    // lives.
    CueCatFakeUsbPresence* fake = owned.get();
    CBCueCatScanner watched(std::move(owned));
    QStringList notices;
    // The empty name lets notices of different names through, so one list shows connects and
    // disconnects in their order.
    const int token = CBNotificationCenter::defaultCenter().addObserver(
        {}, &watched, [&](const CBNotification& n) { notices.append(n.name); });
    // The first look at the device already posts a connect notice, the first of the three
    // expected.
    watched.watchPresence();
    EXPECT_TRUE(watched.isConnected());
    fake->changed(); // another USB device came: no change
    present = false;
    fake->changed();
    // Still absent, so the repeated call must not add a second disconnect notice.
    fake->changed();
    present = true;
    fake->changed();
    // The observer writes to a local list, so it is removed before the test returns.
    CBNotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(notices, (QStringList{CBScannerDidConnectNotification, CBScannerDidDisconnectNotification,
                                    CBScannerDidConnectNotification}));
    EXPECT_EQ(watched.scannerType(), 1);
}

// Sends events through QCoreApplication instead of calling handleEvent(), which covers the hook
// between the application and the shared scanner. The window serves only as a receiver and is not
// shown.
TEST(CBCueCatScannerHook, TheApplicationsKeyWatchFeedsTheSharedScanner)
{
    CBApplication::sharedApplication()->installEventHook();
    QWindow window;
    QKeyEvent f10(QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &f10);
    EXPECT_TRUE(CBCueCatScanner::sharedScanner()->isScanning());
    EXPECT_TRUE(f10.isAccepted());
    // The shared scanner outlives this test, and a capture left open would also swallow the plain
    // key that follows.
    CBCueCatScanner::sharedScanner()->reset();
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&window, &plain);
    EXPECT_FALSE(CBCueCatScanner::sharedScanner()->isScanning());
    EXPECT_EQ(CBCueCatScanner::sharedScanner()->scannerType(), 1);
}
