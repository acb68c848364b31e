// The scanner manager on a wedge with a fake USB watch and a serial scanner on the simulated
// device: which scanner is active and what the windows' status lines say, the notices, the start
// of the serial scanner, the dialog's run and the services it hands on.

#include "lookup/CBAddAutomatically.h"
#include "lookup/CBScannerStatus.h"
#include "platform/CBModalRunner.h"
#include "platform/CBNotificationCenter.h"
#include "scanners/CBCueCatScanner.h"
#include "scanners/CBOpticonScanner.h"
#include "scanners/CBOpticonSimulator.h"
#include "scanners/CBScannerManager.h"
#include "scanners/CBXMPP.h"
#include "settings/CBLoanManagerController.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBMusicApplicationDelegate.h"

#include "CBXMPPFakeClient.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// A USB watch plugged and unplugged by hand.
class CBManagerTestPresence : public CBUsbPresence
{
public:
    // The flag belongs to the fixture. Changing it tells nobody; the scanner hears of it only when
    // changed() runs the handler.
    explicit CBManagerTestPresence(bool* present) : m_present(present) {}
    bool isPresent() const override { return *m_present; }
    void setChangeHandler(std::function<void()> handler) override { m_handler = std::move(handler); }
    void changed()
    {
        if (m_handler)
            m_handler();
    }

private:
    bool* m_present;
    std::function<void()> m_handler;
};

class CBScannerManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { build(); }
    void TearDown() override
    {
        takeDown();
        // The runner is shared by the whole process, so a scripted run left on would reach the
        // next test.
        CBModalRunner::shared().setScripted(false);
    }
    void build()
    {
        auto presence = std::make_unique<CBManagerTestPresence>(&wedgePresent);
        // A rebuild within a test starts with the wedge unplugged, whatever the round before left
        // in the flag.
        wedgePresent = false;
        wedgePresence = presence.get();
        wedge = std::make_unique<CBCueCatScanner>(std::move(presence));
        wedge->watchPresence();
        simulator = std::make_shared<CBOpticonSimulator>(false);
        serial = std::make_unique<CBOpticonScanner>(simulator);
        manager = std::make_unique<CBScannerManager>();
        // The manager is given functions that look the scanners up, so the scanners must exist as
        // long as it may call them.
        manager->setScanners([this] { return wedge.get(); }, [this] { return serial.get(); });
        // install() hands back the services that were in place; takeDown() puts them back.
        previous = CBScannerServices::install(manager.get());
    }
    // The order matters: the earlier services return first, so nobody reaches the manager through
    // them, then the manager goes before the two scanners its functions return. Without a manager
    // there is nothing to undo, and a second call leaves the installed services alone.
    void takeDown()
    {
        if (!manager)
            return;
        CBScannerServices::install(previous);
        manager.reset();
        serial.reset();
        wedge.reset();
    }

    // The flag is set first because changed() carries no value: the scanner has to ask
    // isPresent().
    void plugWedge(bool in)
    {
        wedgePresent = in;
        wedgePresence->changed();
    }
    // The serial scanner started on a simulated device that is or is not plugged in.
    void startSerial(bool plugged)
    {
        // The device is plugged in before the start, so the scanner finds it there. Unplugged, the
        // start still runs and the scanner stays unconnected.
        if (plugged)
            simulator->plugIn();
        manager->initializeScanners();
    }

    bool wedgePresent = false;
    CBManagerTestPresence* wedgePresence = nullptr;
    std::unique_ptr<CBCueCatScanner> wedge;
    std::shared_ptr<CBOpticonSimulator> simulator;
    std::unique_ptr<CBOpticonScanner> serial;
    std::unique_ptr<CBScannerManager> manager;
    CBScannerServices* previous = nullptr;
};

TEST_F(CBScannerManagerTest, TheScannersPresentGiveTheTypeNameDialogTextAndStatusLines)
{
    const struct
    {
        bool wedge;
        bool serial;
        int type;
        const char* name;
        const char* dialog;
        const char* addWindow;
        const char* loanManager;
    } cases[] = {
        {false, false, 0, "No Scanner", "No Scanner Found", "Scanner: none active", "No scanner active"},
        {true, false, 1, "CueCat Scanner", "Found: CueCat Scanner", "Scanner: CueCat Scanner active", "CueCat Scanner active"},
        {false, true, 2, "Opticon Scanner", "Found: Opticon Scanner", "Scanner: Opticon Scanner active", "Opticon Scanner active"},
        // The wedge wins.
        {true, true, 1, "CueCat Scanner", "Found: CueCat Scanner", "Scanner: CueCat Scanner active", "CueCat Scanner active"},
    };
    for (const auto& c : cases) {
        takeDown();
        build();
        SCOPED_TRACE(c.name);
        plugWedge(c.wedge);
        startSerial(c.serial);
        // Detection settles who wins, not the order of connecting: with both present the type goes
        // to 1 on the wedge's connect, to 2 on the serial scanner's, and back to 1 here.
        manager->findScanner(nullptr);
        EXPECT_EQ(manager->scannerType(), c.type);
        EXPECT_EQ(manager->scannerName(), QLatin1String(c.name));
        EXPECT_EQ(manager->scannerDialogText(), QLatin1String(c.dialog));
        // The status lines read the installed manager by selector.
        const CBScannerState state = CBCurrentScanner();
        EXPECT_EQ(state.manager, manager.get());
        EXPECT_EQ(state.type, c.type);
        EXPECT_EQ(state.name, QLatin1String(c.name));
        EXPECT_EQ(CBAddAutomatically::scannerStatusText(CBPhoneLinkStatus(), state.type, state.name), QLatin1String(c.addWindow));
        EXPECT_EQ(CBLoanManagerController::scannerStatusText(CBPhoneLinkStatus(), state.type, state.name),
                  QLatin1String(c.loanManager));
        // No link was made: status 0.
        EXPECT_EQ(CBPhoneLinkStatus(), 0);
    }
}

TEST_F(CBScannerManagerTest, EachRealChangeIsOneNoticeAndTheManagerFollowsIt)
{
    QStringList heard;
    // Empty name and null sender hear everything posted; the filter keeps the notices of these two
    // scanners.
    const int token = CBNotificationCenter::defaultCenter().addObserver({}, nullptr, [&](const CBNotification& n) {
        if (n.name.startsWith(QLatin1String("CBScanner")) && (n.object == wedge.get() || n.object == serial.get()))
            heard.append(QStringLiteral("%1 %2").arg(n.name, n.object == wedge.get() ? QStringLiteral("wedge") : QStringLiteral("serial")));
    });
    int typeChanges = 0;
    manager->addObserver(QStringLiteral("scannerName"), [&](CBObject*, const QString&) { ++typeChanges; });

    plugWedge(true);
    plugWedge(true); // the same value: nothing
    EXPECT_EQ(manager->scannerType(), 1);
    startSerial(true);
    // The serial scanner's connect makes it the active one, as the notice says.
    EXPECT_EQ(manager->scannerType(), 2);
    // Already connected since the start, so this adds no entry to the list.
    serial->setConnected(true);
    // The wedge goes: detection again finds the serial scanner.
    plugWedge(false);
    EXPECT_EQ(manager->scannerType(), 2);
    serial->setConnected(false);
    // With the wedge gone too, detection finds nothing and the type falls to 0.
    EXPECT_EQ(manager->scannerType(), 0);
    EXPECT_EQ(heard, (QStringList{QStringLiteral("CBScannerDidConnectNotification wedge"),
                                  QStringLiteral("CBScannerDidConnectNotification serial"),
                                  QStringLiteral("CBScannerDidDisconnectNotification wedge"),
                                  QStringLiteral("CBScannerDidDisconnectNotification serial")}));
    // 0→1, 1→2, then detection 2→0→2, then 2→0: the name's observers heard each real change.
    EXPECT_EQ(typeChanges, 5);
    // Detection without a sender shows nothing.
    EXPECT_FALSE(manager->scannerDialog()->isVisible());
    // The handler refers to this test's local variables and must go before they do.
    CBNotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(CBScannerManagerTest, FindingWithoutASenderLoadsTheDialogOnceAndNeverShowsIt)
{
    // A scripted runner records each run in waits(), so an empty list below means that no dialog
    // was run.
    CBModalRunner::shared().setScripted(true);
    // The dialog is made on the first search, not with the manager.
    EXPECT_EQ(manager->scannerDialog(), nullptr);
    manager->findScanner(nullptr);
    QDialog* dialog = manager->scannerDialog();
    ASSERT_TRUE(dialog);
    manager->findScanner(nullptr);
    EXPECT_EQ(manager->scannerDialog(), dialog);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(CBModalRunner::shared().waits().isEmpty());
    // While searching, finding returns at once, and the dialog says so.
    manager->setSearching(true);
    plugWedge(true);
    // The plug has just set the type to 1 by its notice. Back at 0, the type would return to 1 if
    // the search ran, since the wedge is present.
    manager->setScannerType(0);
    manager->findScanner(nullptr);
    EXPECT_EQ(manager->scannerType(), 0);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("scannerDialogText"))->text(), QStringLiteral("Finding scanner..."));
    manager->setSearching(false);
    // The text is worked out afresh when the search ends: it goes by the type, still 0, and not by
    // the wedge that is plugged in.
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("scannerDialogText"))->text(), QStringLiteral("No Scanner Found"));
}

TEST_F(CBScannerManagerTest, WithASenderTheDialogShowsTheResultUntilItsCloseButtonEndsTheLoop)
{
    startSerial(true);
    CBModalRunner::shared().setScripted(true);
    QString shown;
    bool runningMeanwhile = false;
    CBModalRunner::shared().answerWindow([&](QWidget* window) {
        shown = window->findChild<QLabel*>(QStringLiteral("scannerDialogText"))->text();
        runningMeanwhile = manager->runModal();
        // A connect while it is up: the text follows.
        plugWedge(true);
        EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("scannerDialogText"))->text(), QStringLiteral("Found: CueCat Scanner"));
        // A disconnect: detection again, the dialog stays up with the other scanner.
        plugWedge(false);
        // The serial scanner was connected all along, so detection falls back to it rather than to
        // No Scanner Found.
        EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("scannerDialogText"))->text(), QStringLiteral("Found: Opticon Scanner"));
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(manager->runModal());
        window->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
        return 77; // not used: the close button ended the run
    });
    // The sender is what brings up the dialog; here the manager serves as its own.
    manager->findScanner(manager.get());
    EXPECT_EQ(shown, QStringLiteral("Found: Opticon Scanner"));
    EXPECT_TRUE(runningMeanwhile);
    EXPECT_FALSE(manager->runModal());
    EXPECT_FALSE(manager->searching());
    EXPECT_FALSE(manager->scannerDialog()->isVisible());
    // One wait for the whole test: the searches set off by plugging and unplugging must not start
    // a second run inside the first.
    ASSERT_EQ(CBModalRunner::shared().waits().size(), 1);
    EXPECT_TRUE(CBModalRunner::shared().waits().first().failure.isEmpty());
}

TEST_F(CBScannerManagerTest, TheDelegatesFindScannerReachesTheManagerAndWithNoSenderShowsNoDialog)
{
    CBModalRunner::shared().setScripted(true);
    plugWedge(true);
    // The plug already set the type to 1. Cleared, it can come back to 1 only through the
    // delegate's call.
    manager->setScannerType(0);
    CBMusicApplicationDelegate delegate;
    CBApplicationDelegate* before = CBApplication::sharedApplication()->delegate();
    CBApplication::sharedApplication()->setDelegate(&delegate);
    delegate.findScanner(nullptr);
    EXPECT_EQ(manager->scannerType(), 1);
    EXPECT_TRUE(CBModalRunner::shared().waits().isEmpty());
    // Uninstalled: a debug line, nothing else.
    CBScannerServices::install(nullptr);
    // The wedge is still plugged in, so a call that reached the manager would bring the type back
    // to 1.
    manager->setScannerType(0);
    delegate.findScanner(nullptr);
    EXPECT_EQ(manager->scannerType(), 0);
    CBScannerServices::install(manager.get());
    // The delegate is a local object; the application must not keep its pointer past the end of
    // the test.
    CBApplication::sharedApplication()->setDelegate(before);
}

TEST_F(CBScannerManagerTest, StartingTheScannersStartsTheSerialScannerOnItsDriver)
{
    EXPECT_FALSE(serial->isRunning());
    startSerial(true);
    EXPECT_TRUE(serial->isRunning());
    EXPECT_TRUE(simulator->isPolling());
    EXPECT_TRUE(serial->isConnected());
    // Again: still one interface.
    manager->initializeScanners();
    // A second interface would mean that starting again opened the device anew without giving up
    // the first.
    EXPECT_EQ(simulator->liveInterfaces(), 1);
    serial->stop();
}

TEST_F(CBScannerManagerTest, TheLinkCallsOfTheServicesGoToThePhoneLink)
{
    auto fake = std::make_unique<CBXMPPFakeClient>();
    CBXMPPFakeClient* client = fake.get();
    CBXMPP link(std::move(fake), CBXMPPConfiguration(), [] { return QStringLiteral("ABC"); });
    // No link given or made: status 0, and asking makes none.
    EXPECT_EQ(manager->currentStatus(), 0);
    manager->setLink(&link);
    manager->setClientConfiguration(QStringLiteral("CodePage=4"));
    manager->connectXMPP();
    QStringList calls;
    // The list is copied on the link's thread, where the fake is called, and the call returns only
    // when the copy is made.
    link.performOnLinkThread([&] { calls = client->calls; });
    EXPECT_TRUE(calls.contains(QStringLiteral("config CodePage=4"))) << calls.join(u'|').toStdString();
    // The client is given the ID in two forms: ABC as it is and ABC with -buddy added.
    EXPECT_TRUE(calls.contains(QStringLiteral("connect ABC-buddy ABC"))) << calls.join(u'|').toStdString();
    EXPECT_EQ(manager->currentStatus(), link.currentStatus());
    // Without this, two zeros would satisfy the line above even if the manager had no link.
    EXPECT_NE(manager->currentStatus(), 0);
    // Let the main thread hear what the link posted before the link goes.
    QCoreApplication::processEvents();
}

TEST_F(CBScannerManagerTest, TheProgramInstallsTheSharedManagerAsItsScannerServices)
{
    // The fixture put its own manager in place; what it found installed before must be the
    // program's shared one.
    CBScannerServices::install(previous);
    EXPECT_EQ(CBScannerServices::installed(), CBScannerManager::sharedManager());
    EXPECT_EQ(CBScannerManager::sharedManager(), CBScannerManager::sharedManager());
    EXPECT_TRUE(CBScannerManager::sharedManager()->respondsToSelector(QStringLiteral("findScanner:")));
    CBScannerServices::install(manager.get());
}

} // namespace
