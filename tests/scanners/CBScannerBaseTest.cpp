// The scanners' common base: the connected flag and its notices, and the operations only a kind
// of scanner answers.

#include "platform/CBNotificationCenter.h"
#include "scanners/CBScanner.h"

namespace {

class CBScannerBaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The empty name lets every notice of this scanner through, so a step that posts a wrong
        // or extra one fails the comparison.
        token = CBNotificationCenter::defaultCenter().addObserver({}, &scanner, [this](const CBNotification& n) {
            notices.append(n.name);
            EXPECT_EQ(n.object, &scanner);
        });
    }
    // The handler captures the fixture and must not outlive it.
    void TearDown() override { CBNotificationCenter::defaultCenter().removeObserver(token); }

    CBScanner scanner;
    QStringList notices;
    int token = 0;
};

} // namespace

TEST_F(CBScannerBaseTest, OnlyARealChangeIsAnnounced)
{
    struct Step
    {
        bool value;
        const QString* notice; // null: nothing posted
    };
    // A new scanner is not connected, so the first step already sets the value it has. Repeating
    // true or false must stay silent too.
    const Step steps[] = {
        {false, nullptr},
        {true, &CBScannerDidConnectNotification},
        {true, nullptr},
        {false, &CBScannerDidDisconnectNotification},
        {false, nullptr},
        {true, &CBScannerDidConnectNotification},
    };
    for (const Step& step : steps) {
        notices.clear();
        scanner.setConnected(step.value);
        EXPECT_EQ(scanner.isConnected(), step.value);
        EXPECT_EQ(notices, step.notice ? QStringList{*step.notice} : QStringList{});
    }
}

TEST_F(CBScannerBaseTest, ConnectedIsAKeyOfTheRuntime)
{
    // The notice shows that setting by key runs through the setter and not around it.
    scanner.setValueForKey(true, QStringLiteral("connected"));
    EXPECT_EQ(notices, QStringList{CBScannerDidConnectNotification});
    EXPECT_EQ(scanner.valueForKey(QStringLiteral("connected")).toBool(), true);
}

TEST_F(CBScannerBaseTest, TheBaseHasNoSingleInstanceAndNoType)
{
    // sharedScanner() throws a plain QString, while scannerType() below throws a CBException with
    // a name and a reason, so the two need different handlers.
    try {
        CBScanner::sharedScanner();
        ADD_FAILURE() << "no exception";
    } catch (const QString& text) {
        EXPECT_EQ(text, QStringLiteral("CBScanner is abstract!"));
    }
    try {
        (void)scanner.scannerType();
        ADD_FAILURE() << "no exception";
    } catch (const CBException& e) {
        EXPECT_EQ(e.name(), QStringLiteral("AbstractMethod"));
        EXPECT_EQ(e.reason(), QStringLiteral("!!!!!!!!!!!!!!!!!!!! -[CBScanner scannerType] is an abstract method"));
    }
}
