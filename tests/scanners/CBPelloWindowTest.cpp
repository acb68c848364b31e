/*
 * Drives the Pello window on a real link whose client is a fake, so a click or a selector call
 * runs through window and link and back to the labels without a network. The window's class takes
 * the link and the settings from a static setter, which therefore runs before a window is opened.
 * The link works on its own thread and its news reaches the window on the main thread, so a test
 * settles after a link action and only then reads the window. The settings file lies in a
 * temporary folder, where a test reads it back directly.
 */
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBPropertyList.h"
#include "scanners/CBPelloWindowController.h"
#include "scanners/CBSettingsManager.h"
#include "scanners/CBXMPP.h"
#include "shell/CBWindowController.h"

#include "CBXMPPFakeClient.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

class CBPelloWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings = std::make_unique<CBSettingsManager>(path());
        auto fake = std::make_unique<CBXMPPFakeClient>();
        // Taken before the move: the link owns the fake from the next statement on, and this
        // pointer is good only as long as that link.
        client = fake.get();
        // The ID is read through the fixture's member at each call, so a test that replaces the
        // settings object needs no new link.
        link = std::make_unique<CBXMPP>(std::move(fake), CBXMPPConfiguration(), [this] {
            return settings->getObjectForKey(kPreferencesBuddyID).toString();
        });
        CBPelloWindowController::setServicesForTesting(link.get(), settings.get());
    }

    // The window goes first, while the link and settings it was given still exist; then the class
    // forgets both pointers, and only then is the link destroyed.
    void TearDown() override
    {
        controller.reset();
        CBPelloWindowController::setServicesForTesting(nullptr, nullptr);
        link.reset();
    }

    QString path() const { return folder.filePath(QStringLiteral("settings.plist")); }

    // A file that exists but can't be read gives a map with a marker key, so it can't pass for the
    // empty map of an absent file.
    QVariantMap onDisk() const
    {
        if (!QFile::exists(path()))
            return {};
        const std::optional<QVariant> read = CBPropertyList::readFile(path());
        return read ? read->toMap() : QVariantMap{{QStringLiteral("unreadable"), true}};
    }

    // The fixture owns the controller; the pointer returned is good until the next open() or
    // TearDown(). A window of another class makes the cast null, which the tests catch with
    // ASSERT_TRUE.
    CBPelloWindowController* open()
    {
        std::unique_ptr<CBWindowController> made =
            CBWindowController::modalWindowWithSubClass(QStringLiteral("CBPelloWindowController"));
        controller.reset(dynamic_cast<CBPelloWindowController*>(made.release()));
        if (controller)
            controller->window();
        return controller.get();
    }

    // The empty job returns once the link thread has run what was queued before it; processing
    // events then delivers what that work posted to the main thread. The other way round, the
    // window would be read before it heard the news.
    void settle()
    {
        link->performOnLinkThread([] {});
        QCoreApplication::processEvents();
    }

    QTemporaryDir folder;
    std::unique_ptr<CBSettingsManager> settings;
    CBXMPPFakeClient* client = nullptr;
    std::unique_ptr<CBXMPP> link;
    std::unique_ptr<CBPelloWindowController> controller;
};

TEST_F(CBPelloWindowTest, ApplyAndClearKeepTheIDInTheSettingsFile)
{
    struct Case
    {
        const char* name;
        QString stored; // before the window opens; empty: none
        QString typed;  // null: the field is left as the window shows it
        QString buttonBefore;
        QString buttonAfter;
        bool hasIDAfter;
        QVariantMap file; // after the click
    };
    const QString id = QStringLiteral("a1b2c3");
    const QList<Case> cases = {
        {"apply a typed ID", {}, id, QStringLiteral("Apply"), QStringLiteral("Clear"), true, {{kPreferencesBuddyID, id}}},
        {"apply an empty field", {}, QStringLiteral(""), QStringLiteral("Apply"), QStringLiteral("Apply"), false, {}},
        {"clear a stored ID", id, QString(), QStringLiteral("Clear"), QStringLiteral("Apply"), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed before the settings object is made, so that the ID of one case isn't loaded by
        // the next.
        QFile::remove(path());
        settings = std::make_unique<CBSettingsManager>(path());
        if (!c.stored.isEmpty())
            settings->setObject(c.stored, kPreferencesBuddyID);
        // The class still holds the pointer to the settings object just replaced.
        CBPelloWindowController::setServicesForTesting(link.get(), settings.get());
        CBPelloWindowController* window = open();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->pelloIDTextField()->text(), c.stored);
        EXPECT_EQ(window->applyButton()->text(), c.buttonBefore);
        // Null and empty differ here: the second case types an empty text over the field, the
        // third has a null QString and keeps the a1b2c3 the window filled in.
        if (!c.typed.isNull())
            window->pelloIDTextField()->setText(c.typed);
        window->applyButton()->click();
        EXPECT_EQ(window->applyButtonText(), c.buttonAfter);
        EXPECT_EQ(window->applyButton()->text(), c.buttonAfter);
        EXPECT_EQ(window->hasPelloID(), c.hasIDAfter);
        EXPECT_EQ(onDisk(), c.file);
    }

    // Cleared: connecting asks the client nothing.
    link->connectXMPP();
    settle();
    EXPECT_TRUE(client->calls.filter(QStringLiteral("connect")).isEmpty());
}

TEST_F(CBPelloWindowTest, TheStatusShowsItsTextAndPicture)
{
    struct Case
    {
        int status;
        QString text;
        QString image;
        bool scanEnabled;
    };
    const QList<Case> cases = {
        {0, QStringLiteral("Not Connected"), QStringLiteral("icon_status_inactive"), false},
        {1, QStringLiteral("Connected to Pello"), QStringLiteral("icon_status_active"), true},
        {2, QStringLiteral("Disconnected"), QStringLiteral("icon_status_inactive"), false},
        {3, QStringLiteral("Connected to Server"), QStringLiteral("icon_status_half"), true},
        {4, QStringLiteral("Connection Failed"), QStringLiteral("icon_status_inactive"), false},
        {5, QStringLiteral("Wrong Pello ID"), QStringLiteral("icon_status_inactive"), false},
    };
    CBPelloWindowController* window = open();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->connectionStatus(), QStringLiteral("Not Connected"));
    for (const Case& c : cases) {
        // Through the notification, as the link tells it; then 7 changes nothing.
        for (int status : {c.status, 7}) {
            CBNotificationCenter::defaultCenter().postNotification(QStringLiteral("kPelloScannerChangeStatus"), nullptr,
                                                                   {{QStringLiteral("object"), status}});
            EXPECT_EQ(window->connectionStatus(), c.text) << status;
            EXPECT_EQ(window->statusText()->text(), c.text) << status;
            EXPECT_EQ(window->statusImageName(), c.image) << status;
            EXPECT_EQ(window->scanEnabled(), c.scanEnabled) << status;
            EXPECT_FALSE(window->statusImage()->pixmap().isNull());
        }
    }
    EXPECT_EQ(CBPelloWindowController::statusImageNameFor(-1), QString());
}

TEST_F(CBPelloWindowTest, ConnectAndDisconnectDriveTheLink)
{
    settings->setObject(QStringLiteral("a1b2c3"), kPreferencesBuddyID);
    CBPelloWindowController* window = open();
    ASSERT_TRUE(window);
    settle();
    // Opening the window is enough to send the configuration, ahead of any connect. value(0) gives
    // an empty string if nothing was called, so the check fails without reading past the list.
    EXPECT_EQ(client->calls.value(0), QStringLiteral("config CodePage=4"));
    window->performSelector(QStringLiteral("connect:"), {QVariant()});
    settle();
    EXPECT_EQ(window->connectionStatus(), QStringLiteral("Connected to Server"));
    window->performSelector(QStringLiteral("disconnect:"), {QVariant()});
    settle();
    EXPECT_EQ(window->connectionStatus(), QStringLiteral("Disconnected"));
}

// Beside the status, the window says why the link is not connected, or what is still missing:
// the ID to enter, the server that could not be reached and the client's reason, the ID the
// server refused, a connection the server ended, a phone that is not online.
TEST_F(CBPelloWindowTest, TheWindowSaysWhyTheLinkIsNotConnected)
{
    struct Case
    {
        const char* name;
        QString id;
        QString failure;
        // The cases are built once, before the rounds; the lambdas capture the fixture and so
        // reach the client and link of the round that runs them.
        std::function<void()> after; // on the connected link, on its thread
        QString status;
        QString detail; // empty: no line
    };
    const QString host = CBXMPPConfiguration().host;
    const QList<Case> cases = {
        {"no ID", QString(), QString(), nullptr, QStringLiteral("Not Connected"),
         QStringLiteral("Enter the ID the TAV Pello app shows, click Apply, then Connect.")},
        {"server unreachable", QStringLiteral("a1b2c3"), QStringLiteral("Connection refused"), nullptr,
         QStringLiteral("Disconnected"),
         QStringLiteral("The scanner service at %1 could not be reached: Connection refused. Trying again every few seconds.").arg(host)},
        {"ID refused", QStringLiteral("a1b2c3"), kCBXMPPLoginRejected, nullptr, QStringLiteral("Wrong Pello ID"),
         QStringLiteral("The scanner service did not accept the ID \u201ca1b2c3\u201d. Check the ID the TAV Pello app shows.")},
        {"phone offline", QStringLiteral("a1b2c3"), QString(), nullptr, QStringLiteral("Connected to Server"),
         QStringLiteral("The phone is not online: open the TAV Pello app on your phone.")},
        {"connection ended by the server", QStringLiteral("a1b2c3"), QString(),
         [this] {
             client->connected = false;
             client->events->onDisconnected(1, QStringLiteral("The server closed the stream"));
         },
         QStringLiteral("Disconnected"),
         QStringLiteral("The scanner service ended the connection: The server closed the stream. Click Connect to connect again.")},
        {"disconnected by the user", QStringLiteral("a1b2c3"), QString(),
         [this] { link->disconnect(); }, QStringLiteral("Disconnected"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round needs a link with no status or failure left from the last one. The first
        // round replaces what the framework's own SetUp() made.
        SetUp();
        // The folder is the same for all rounds, so an ID written earlier would still be in the
        // file; a case without one stores an invalid QVariant.
        settings->setObject(c.id.isEmpty() ? QVariant() : QVariant(c.id), kPreferencesBuddyID);
        client->failure = c.failure;
        CBPelloWindowController* window = open();
        ASSERT_TRUE(window);
        settle();
        window->performSelector(QStringLiteral("connect:"), {QVariant()});
        settle();
        if (c.after) {
            link->performOnLinkThread(c.after);
            settle();
        }
        settle();
        EXPECT_EQ(window->connectionStatus(), c.status);
        EXPECT_EQ(window->statusDetail(), c.detail);
        EXPECT_EQ(window->statusDetailText()->text(), c.detail);
        // The test doesn't show the window, so isVisible() would be false in each case;
        // isVisibleTo() tells whether the label would appear with its window.
        EXPECT_EQ(window->statusDetailText()->isVisibleTo(window->window()), !c.detail.isEmpty());
        // The blank after the word picks out the call with its arguments, such as "connect
        // ABC-buddy ABC".
        if (c.id.isEmpty())
            EXPECT_FALSE(client->calls.join(u' ').contains(QStringLiteral("connect ")));
        TearDown();
    }

    // A failed attempt leaves the link's last status as it was: a window opened afterwards shows
    // "Not Connected" and still says why.
    SetUp();
    settings->setObject(QStringLiteral("a1b2c3"), kPreferencesBuddyID);
    client->failure = QStringLiteral("Server not found");
    link->connectXMPP();
    // The failure is dealt with while no window listens, so the texts below can come only from
    // what the link remembers.
    settle();
    CBPelloWindowController* window = open();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->connectionStatus(), QStringLiteral("Not Connected"));
    EXPECT_EQ(window->statusDetail(),
              QStringLiteral("The scanner service at %1 could not be reached: Server not found. Trying again every few seconds.").arg(host));
}

} // namespace
