/*
 * Checks, without a server, how the scanner link turns client events into status and message
 * notifications, and how settings reach their property list. The link tests drive a recording
 * client, run what was queued on the link's thread, let the main thread process its events and
 * only then compare the collected lists. That order matters, because notifications arrive on the
 * main thread after the work that caused them. The settings tests write to a temporary folder and
 * read the file back.
 */
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBPropertyList.h"
#include "scanners/CBSettingsManager.h"
#include "scanners/CBXMPP.h"

#include "CBXMPPFakeClient.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class CBXMPPStatusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto fake = std::make_unique<CBXMPPFakeClient>();
        // Taken before ownership moves to the link. The pointer is good only as long as the link
        // lives, so it must not be used after TearDown resets it.
        client = fake.get();
        CBXMPPConfiguration configuration;
        configuration.host = QStringLiteral("scanner.example");
        // The ID is fetched through the fixture, so a test may set scannerID after SetUp. It
        // starts empty, which stands for no ID at all.
        link = std::make_unique<CBXMPP>(std::move(fake), configuration, [this] { return scannerID; });
        CBNotificationCenter& center = CBNotificationCenter::defaultCenter();
        center.addObserverFor(this, QStringLiteral("kPelloScannerChangeStatus"), nullptr,
                              [this](const CBNotification& n) { statuses << n.userInfo.value(QStringLiteral("object")).toInt(); });
        center.addObserverFor(this, QStringLiteral("kPelloScannerMessage"), nullptr,
                              [this](const CBNotification& n) { messages << n.userInfo.value(QStringLiteral("object")).toString(); });
    }

    void TearDown() override
    {
        link.reset();
        CBNotificationCenter::defaultCenter().removeObserversFor(this);
    }

    // Runs `work` on the link's thread, then lets the main thread hear what it posted.
    void onLink(const std::function<void()>& work)
    {
        link->performOnLinkThread(work);
        settle();
    }

    void settle()
    {
        // This comes before the main thread's turn: the other way round, notifications posted by
        // late work would be missed.
        link->performOnLinkThread([] {}); // whatever was queued on the link has run
        QCoreApplication::processEvents();
    }

    // Plays a presence from the server on the link's thread and settles. Availability 1 is a user
    // who is there, 0 one who has gone.
    void presence(const QString& user, int availability)
    {
        onLink([&] { client->events->onPresence(user, QStringLiteral("localhost"), QStringLiteral("phone"), availability, {}); });
    }

    QString scannerID;
    CBXMPPFakeClient* client = nullptr;
    std::unique_ptr<CBXMPP> link;
    QList<int> statuses;
    QStringList messages;
};

TEST_F(CBXMPPStatusTest, TheSamePresenceTwiceAnnouncesOnce)
{
    presence(QStringLiteral("phone@localhost"), 1);
    presence(QStringLiteral("phone@localhost"), 1);
    EXPECT_EQ(statuses, QList<int>{1});
    EXPECT_EQ(link->currentStatus(), 1);

    // Listed twice, gone at once.
    presence(QStringLiteral("phone@localhost"), 0);
    EXPECT_EQ(statuses, (QList<int>{1, 3}));
    // Two arrivals followed by one departure leave the list empty, so arrivals are not counted.
    onLink([&] { EXPECT_TRUE(link->buddyList().isEmpty()); });

    // Someone never listed going offline changes nothing but still settles the status.
    presence(QStringLiteral("other@localhost"), 0);
    EXPECT_EQ(statuses, (QList<int>{1, 3}));
}

TEST_F(CBXMPPStatusTest, AMessageLosesItsLastCharacter)
{
    struct Case
    {
        QString text;
        QStringList posted;
    };
    // The edge lies between the last two cases: "7" loses its only character and is posted as an
    // empty string, while an empty text is not posted at all.
    const QList<Case> cases = {
        {QStringLiteral("0123456789012X"), {QStringLiteral("0123456789012")}},
        {QStringLiteral("4006381333931\n"), {QStringLiteral("4006381333931")}},
        {QStringLiteral("7"), {QString()}},
        {QString(), {}},
    };
    for (const Case& c : cases) {
        messages.clear();
        onLink([&] { client->events->onMessageIn(QStringLiteral("phone@localhost"), c.text); });
        EXPECT_EQ(messages, c.posted) << c.text.toStdString();
    }
    EXPECT_TRUE(statuses.isEmpty());
}

TEST_F(CBXMPPStatusTest, WithoutAnIDConnectingDoesNothing)
{
    // scannerID is still empty here, so the client must not be asked for anything.
    link->connectXMPP();
    settle();
    EXPECT_TRUE(client->calls.isEmpty());
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_FALSE(link->retryScheduled());
}

TEST_F(CBXMPPStatusTest, ALoginUsesTheIDAndStartsTheTimers)
{
    scannerID = QStringLiteral("a1b2c3");
    link->setClientConfiguration(QStringLiteral("CodePage=4"));
    link->connectXMPP();
    settle();
    // The whole sequence is compared, order included: the configuration entry goes first and the
    // connection last. Only the host was set in SetUp, so 5222 is the default port.
    EXPECT_EQ(client->calls, (QStringList{QStringLiteral("config CodePage=4"), QStringLiteral("user a1b2c3-buddy"),
                                          QStringLiteral("password a1b2c3"), QStringLiteral("server scanner.example"),
                                          QStringLiteral("port 5222"), QStringLiteral("connect a1b2c3-buddy a1b2c3")}));
    // Logged in, but no buddy has shown presence yet, hence 3.
    EXPECT_EQ(statuses, QList<int>{3});
    onLink([&] {
        EXPECT_TRUE(link->timersRunning());
        EXPECT_TRUE(link->keepAliveRunning());
    });

    // Connected already: a second attempt asks nothing.
    client->calls.clear();
    link->connectXMPP();
    settle();
    EXPECT_TRUE(client->calls.isEmpty());

    // The disconnection stops the pump; the keep-alive stays and sends nothing.
    link->disconnect();
    settle();
    EXPECT_EQ(statuses, (QList<int>{3, 2}));
    onLink([&] {
        EXPECT_FALSE(link->timersRunning());
        EXPECT_TRUE(link->keepAliveRunning());
        // Called by hand, as the timers would do. With the client disconnected neither may reach
        // it, so the call list stays empty.
        link->keepAlivePing();
        link->refreshEvents();
    });
    EXPECT_TRUE(client->calls.isEmpty());
}

TEST_F(CBXMPPStatusTest, TheKeepAliveSendsOneSpaceWhileConnected)
{
    scannerID = QStringLiteral("a1b2c3");
    link->connectXMPP();
    settle();
    client->calls.clear();
    onLink([&] {
        link->keepAlivePing();
        link->refreshEvents();
    });
    // The brackets in the recorded text make the single space visible. The second entry is the
    // pump that refreshEvents passes on.
    EXPECT_EQ(client->calls, (QStringList{QStringLiteral("send [ ]"), QStringLiteral("doEvents")}));
}

TEST_F(CBXMPPStatusTest, ARejectedLoginAnnouncesTwoThenFiveAndStops)
{
    // Puts the link at status 1 beforehand, so that the check below can show that a rejected login
    // announces 2 and 5 without changing the stored status.
    presence(QStringLiteral("phone@localhost"), 1);
    statuses.clear();
    scannerID = QStringLiteral("wrong");
    client->failure = kCBXMPPLoginRejected;
    link->connectXMPP();
    settle();
    EXPECT_EQ(statuses, (QList<int>{2, 5}));
    EXPECT_EQ(link->currentStatus(), 1);
    EXPECT_FALSE(link->retryScheduled());
}

TEST_F(CBXMPPStatusTest, AnyOtherFailureAnnouncesTwoAndRetries)
{
    scannerID = QStringLiteral("a1b2c3");
    client->failure = QStringLiteral("Connection refused");
    link->connectXMPP();
    settle();
    EXPECT_EQ(statuses, QList<int>{2});
    EXPECT_EQ(link->currentStatus(), 0);
    EXPECT_TRUE(link->retryScheduled());

    // Retrying after the wait logs in.
    client->failure.clear();
    // Calls the attempt directly instead of waiting for the retry interval. Its success also has
    // to clear the scheduled retry.
    onLink([&] { link->connectXMPPInBackground(); });
    settle();
    EXPECT_EQ(statuses, (QList<int>{2, 3}));
    EXPECT_FALSE(link->retryScheduled());
}

TEST_F(CBXMPPStatusTest, ARosterSyncProbesEveryBuddyInOrder)
{
    scannerID = QStringLiteral("a1b2c3");
    client->buddies = {QStringLiteral("phone@localhost"), QStringLiteral("tablet@localhost")};
    link->connectXMPP();
    // Also settles the connection attempt queued just before, so the login's 3 comes ahead of this
    // 1.
    presence(QStringLiteral("phone@localhost"), 1);
    client->calls.clear();
    onLink([&] { client->events->onSync(); });
    EXPECT_EQ(client->calls, (QStringList{QStringLiteral("probe phone@localhost"), QStringLiteral("probe tablet@localhost")}));
    // The list starts anew; the answers to the probes fill it.
    EXPECT_EQ(statuses, (QList<int>{3, 1, 3}));
    presence(QStringLiteral("tablet@localhost"), 1);
    EXPECT_EQ(statuses, (QList<int>{3, 1, 3, 1}));
}

class CBXMPPSettingsTest : public ::testing::Test
{
protected:
    QTemporaryDir folder;
    QString path() const { return folder.filePath(QStringLiteral("settings.plist")); }
    // A missing or unreadable file gives an empty map, so an empty result alone does not prove
    // that the file exists.
    QVariantMap onDisk() const
    {
        const std::optional<QVariant> read = CBPropertyList::readFile(path());
        return read ? read->toMap() : QVariantMap();
    }
};

TEST_F(CBXMPPSettingsTest, EveryChangeIsWrittenAtOnce)
{
    CBSettingsManager settings(path());
    EXPECT_TRUE(settings.dictionary().isEmpty());
    EXPECT_TRUE(settings.setObject(QStringLiteral("a1b2c3"), kPreferencesBuddyID));
    EXPECT_EQ(onDisk(), (QVariantMap{{kPreferencesBuddyID, QStringLiteral("a1b2c3")}}));
    // A second manager on the same path has to load the value from disk, so this cannot be
    // answered from the first one's memory.
    EXPECT_EQ(CBSettingsManager(path()).getObjectForKey(kPreferencesBuddyID).toString(), QStringLiteral("a1b2c3"));

    // No value removes the key from the file; no key changes nothing.
    EXPECT_FALSE(settings.setObject(QStringLiteral("x"), QString()));
    EXPECT_TRUE(settings.setObject(QVariant(), kPreferencesBuddyID));
    // Needed beside the next check, because onDisk() would be empty for a deleted file too.
    EXPECT_TRUE(QFile::exists(path()));
    EXPECT_TRUE(onDisk().isEmpty());
}

TEST_F(CBXMPPSettingsTest, AnUnreadableFileGivesEmptySettingsAndAnUnwritableOneKeepsTheValue)
{
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a property list");
    file.close();
    EXPECT_TRUE(CBSettingsManager(path()).dictionary().isEmpty());

    // settings.plist is an ordinary file here, so no folder can be made beneath it and the write
    // fails whatever the user's rights.
    CBSettingsManager unwritable(folder.filePath(QStringLiteral("settings.plist/inside/settings.plist")));
    EXPECT_FALSE(unwritable.setObject(QStringLiteral("a1b2c3"), kPreferencesBuddyID));
    // The failed write is reported by the false above, yet the value stays readable in memory.
    EXPECT_EQ(unwritable.getObjectForKey(kPreferencesBuddyID).toString(), QStringLiteral("a1b2c3"));
}

} // namespace
