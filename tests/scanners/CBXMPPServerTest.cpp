// The phone scanner link against a real XMPP server: Prosody, started by the test on a free
// loopback port with a configuration of its own. Where Prosody cannot start, the tests skip.

#include "platform/CBNotificationCenter.h"
#include "scanners/CBGlooxClient.h"
#include "scanners/CBXMPP.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/message.h>
#include <gloox/rosteritem.h>
#include <gloox/rosterlistener.h>
#include <gloox/rostermanager.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kXMPPTestDomain = QStringLiteral("localhost");

// Binds to port 0, which makes the kernel choose a free port, and reads the choice back with
// getsockname. The socket is closed again so that the server can bind the port itself. The result
// is 0 when either call fails.
int xmppFreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Tries a real TCP connection and drops it at once; true means that something is listening on the
// port.
bool xmppPortAccepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Prosody with plain authentication and no encryption, its data in a temporary folder.
class CBProsodyServer
{
public:
    // Empty when it runs; otherwise why not.
    QString start()
    {
        const QString binary = QStringLiteral("/usr/bin/prosody");
        if (!QFileInfo(binary).isExecutable())
            return QStringLiteral("%1 is not installed").arg(binary);
        if (!m_folder.isValid())
            return QStringLiteral("no temporary folder");
        // Port and configuration are made on the first start only. A start after stop() comes back
        // on the same port with the same data folder, so registered accounts and subscriptions are
        // still there and a link that keeps retrying finds the server again.
        if (!m_port) {
            m_port = xmppFreeLoopbackPort();
            writeConfiguration();
        }
        m_process.setProgram(binary);
        // -F keeps Prosody in the foreground. The child process is then the server itself, so
        // state() and terminate() act on it.
        m_process.setArguments({QStringLiteral("--config"), configPath(), QStringLiteral("-F")});
        // Error output is merged in so that the failure text below can quote it.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return QStringLiteral("prosody did not start: %1").arg(m_process.errorString());
        const QDeadlineTimer deadline(10000);
        // A started process is not yet a listening one. The port is tried every 20 ms for up to
        // ten seconds, and the wait ends early when the process has exited.
        while (!xmppPortAccepts(m_port)) {
            if (m_process.state() != QProcess::Running || deadline.hasExpired())
                return QStringLiteral("prosody does not listen on %1: %2 %3")
                    .arg(m_port)
                    .arg(QString::fromUtf8(m_process.readAll()).right(400), log().right(600));
            QThread::msleep(20);
        }
        return {};
    }

    void stop()
    {
        // Lets stop() be called again, as the destructor does after a test has already stopped the
        // server.
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Asks for an orderly exit first and kills the process only when five seconds were not
        // enough.
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    ~CBProsodyServer() { stop(); }

    // Registers an account with prosodyctl and the same configuration.
    bool registerUser(const QString& user, const QString& password)
    {
        QProcess ctl;
        ctl.start(QStringLiteral("/usr/bin/prosodyctl"), {QStringLiteral("--config"), configPath(), QStringLiteral("register"),
                                                          user, kXMPPTestDomain, password});
        // The exit code means something only once the process has finished, hence the order. The
        // folder check makes sure that the accounts went into this server's own data folder and
        // not into that of another configuration.
        return ctl.waitForFinished(10000) && ctl.exitCode() == 0
            && QFile::exists(m_folder.filePath(QStringLiteral("data/localhost/accounts")));
    }

    int port() const { return m_port; }
    QString log() const
    {
        // Gives an empty string while there is no log yet, so failure messages can quote it at any
        // time.
        QFile file(m_folder.filePath(QStringLiteral("prosody.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QString configPath() const { return m_folder.filePath(QStringLiteral("prosody.cfg.lua")); }

    void writeConfiguration()
    {
        // The configuration names both folders, so they are made before the server first reads it.
        QDir(m_folder.path()).mkpath(QStringLiteral("data"));
        QDir(m_folder.path()).mkpath(QStringLiteral("certs"));
        const QString folder = m_folder.path();
        // Each arg() fills every place of its number. With folder /tmp/x and port 40001 the text
        // has pidfile = "/tmp/x/prosody.pid" and c2s_ports = { 40001 }.
        const QString config = QStringLiteral(
            // Tests and CI run as root, which Prosody refuses unless told.
            "run_as_root = true\n"
            "pidfile = \"%1/prosody.pid\"\n"
            "data_path = \"%1/data\"\n"
            "certificates = \"%1/certs\"\n"
            "interfaces = { \"127.0.0.1\" }\n"
            "c2s_ports = { %2 }\n"
            "s2s_ports = { }\n"
            "c2s_direct_tls_ports = { }\n"
            "legacy_ssl_ports = { }\n"
            "component_ports = { }\n"
            "http_ports = { }\n"
            "https_ports = { }\n"
            "modules_enabled = { \"roster\", \"saslauth\", \"disco\", \"ping\", \"posix\" }\n"
            "modules_disabled = { \"s2s\" }\n"
            "authentication = \"internal_plain\"\n"
            "c2s_require_encryption = false\n"
            "allow_unencrypted_plain_auth = true\n"
            "log = { { levels = { min = \"info\" }, to = \"file\", filename = \"%1/prosody.log\" } }\n"
            "VirtualHost \"localhost\"\n")
                                   .arg(folder)
                                   .arg(m_port);
        QFile file(configPath());
        if (file.open(QIODevice::WriteOnly))
            file.write(config.toUtf8());
    }

    // Declared before the process and so destroyed after it. The destructor body stops the server
    // before either goes, so the folder is not removed under a running server.
    QTemporaryDir m_folder;
    QProcess m_process;
    // Zero until the first start(), which takes it as the sign that the configuration is still to
    // be written.
    int m_port = 0;
};

// A plain gloox client of the test: the phone, or the buddy while it pairs with the phone.
class CBXMPPTestPeer : public gloox::ConnectionListener, public gloox::RosterListener
{
public:
    // Logs in as user@localhost with the resource "test". The server address is set explicitly, so
    // the domain is not looked up, and TLS is off to match the server's plain login. The true
    // given to registerRosterListener makes gloox take the return value of
    // handleSubscriptionRequest as the answer to a request.
    CBXMPPTestPeer(const QString& user, const QString& password, int port)
        : m_client(gloox::JID(QStringLiteral("%1@%2/test").arg(user, kXMPPTestDomain).toStdString()),
                   password.toStdString(), port)
    {
        m_client.setServer("127.0.0.1");
        m_client.setTls(gloox::TLSDisabled);
        m_client.registerConnectionListener(this);
        m_client.rosterManager()->registerRosterListener(this, true);
    }

    // Disconnects while the client and the flags still exist, since onDisconnect may be called
    // from here.
    ~CBXMPPTestPeer() override { m_client.disconnect(); }

    void connect()
    {
        // Both flags are reset first, so a wait after a reconnection cannot be satisfied by the
        // previous session.
        loggedIn = false;
        closed = false;
        // With false the call does not block in a receive loop. Login and everything after it
        // advance only while pump() is called.
        m_client.connect(false);
    }
    void disconnect() { m_client.disconnect(); }
    // gloox counts this time-out in microseconds, so a pump waits at most about 5 ms for data.
    void pump() { m_client.recv(5000); }
    void subscribe(const QString& user)
    {
        m_client.rosterManager()->subscribe(gloox::JID(QStringLiteral("%1@%2").arg(user, kXMPPTestDomain).toStdString()));
    }
    void send(const QString& user, const QString& text)
    {
        gloox::Message message(gloox::Message::Chat, gloox::JID(QStringLiteral("%1@%2").arg(user, kXMPPTestDomain).toStdString()),
                               text.toStdString());
        m_client.send(message);
    }
    bool subscribedBothWays(const QString& user)
    {
        // The item is null while the user is not in the roster. S10nBoth means that each side may
        // see the other's presence, which takes an accepted request in both directions.
        gloox::RosterItem* item =
            m_client.rosterManager()->getRosterItem(gloox::JID(QStringLiteral("%1@%2").arg(user, kXMPPTestDomain).toStdString()));
        return item && item->subscription() == gloox::S10nBoth;
    }

    void onConnect() override { loggedIn = true; }
    void onDisconnect(gloox::ConnectionError) override
    {
        loggedIn = false;
        closed = true;
    }
    // Refuses any certificate; with TLS disabled above, none is expected.
    bool onTLSConnect(const gloox::CertInfo&) override { return false; }
    void handleItemAdded(const gloox::JID&) override {}
    void handleItemSubscribed(const gloox::JID&) override {}
    void handleItemRemoved(const gloox::JID&) override {}
    void handleItemUpdated(const gloox::JID&) override {}
    void handleItemUnsubscribed(const gloox::JID&) override {}
    void handleRoster(const gloox::Roster&) override {}
    void handleRosterPresence(const gloox::RosterItem&, const std::string&, gloox::Presence::PresenceType,
                              const std::string&) override
    {
    }
    void handleSelfPresence(const gloox::RosterItem&, const std::string&, gloox::Presence::PresenceType,
                            const std::string&) override
    {
    }
    // Accepts every request at once. This is what lets two peers that subscribe to each other
    // reach subscribedBothWays without further steps.
    bool handleSubscriptionRequest(const gloox::JID&, const std::string&) override { return true; }
    bool handleUnsubscriptionRequest(const gloox::JID&, const std::string&) override { return true; }
    void handleNonrosterPresence(const gloox::Presence&) override {}
    void handleRosterError(const gloox::IQ&) override {}

    bool loggedIn = false;
    bool closed = false;

private:
    gloox::Client m_client;
};

// Runs the real link against the real server, with a test peer playing the phone. The observers
// collect what the link announces, in order, in statuses and messages, and the tests wait on these
// lists. From the shown expectations, 1 means that the phone is there, 3 that the link is logged
// in without it, 2 a lost or failed connection and 5 a rejected login.
class CBXMPPServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CBNotificationCenter& center = CBNotificationCenter::defaultCenter();
        // Registered under this, so that TearDown can remove both observers with one call. They
        // capture the fixture and must not outlive it.
        center.addObserverFor(this, QStringLiteral("kPelloScannerChangeStatus"), nullptr,
                              [this](const CBNotification& n) { statuses << n.userInfo.value(QStringLiteral("object")).toInt(); });
        center.addObserverFor(this, QStringLiteral("kPelloScannerMessage"), nullptr,
                              [this](const CBNotification& n) { messages << n.userInfo.value(QStringLiteral("object")).toString(); });
    }

    void TearDown() override
    {
        link.reset();
        phone.reset();
        CBNotificationCenter::defaultCenter().removeObserversFor(this);
    }

    // Starts the server with the buddy "<ID>-buddy" and the phone paired; empty when all went well.
    QString startPairedServer()
    {
        const QString failure = server.start();
        if (!failure.isEmpty())
            return failure;
        // The link logs in as "<ID>-buddy" with the ID itself as password, so the account is made
        // to match: for 4711abc, user 4711abc-buddy with password 4711abc.
        if (!server.registerUser(scannerID + QStringLiteral("-buddy"), scannerID)
            || !server.registerUser(QStringLiteral("phone"), QStringLiteral("phone-secret")))
            return QStringLiteral("prosodyctl could not register the accounts");
        // Local on purpose: this peer only arranges the subscription. It is gone when the method
        // returns, and the link then uses the same account.
        CBXMPPTestPeer buddy(scannerID + QStringLiteral("-buddy"), scannerID, server.port());
        phone = std::make_unique<CBXMPPTestPeer>(QStringLiteral("phone"), QStringLiteral("phone-secret"), server.port());
        buddy.connect();
        phone->connect();
        // The buddy has to be passed in to be pumped; waitFor adds only the phone by itself.
        if (!waitFor([&] { return buddy.loggedIn && phone->loggedIn; }, {&buddy}))
            return QStringLiteral("the test clients could not log in: ") + server.log().right(600);
        buddy.subscribe(QStringLiteral("phone"));
        phone->subscribe(scannerID + QStringLiteral("-buddy"));
        // Presence flows only along accepted subscriptions. Without both directions the link would
        // not hear of the phone coming and going.
        if (!waitFor([&] { return buddy.subscribedBothWays(QStringLiteral("phone"))
                                  && phone->subscribedBothWays(scannerID + QStringLiteral("-buddy")); },
                     {&buddy}))
            return QStringLiteral("the test clients could not subscribe to each other");
        buddy.disconnect();
        phone->disconnect();
        // The phone has to be offline when a test begins: the first one expects 3 before it brings
        // the phone online.
        waitFor([&] { return phone->closed; });
        return {};
    }

    void makeLink(int port, int loginTimeout = 5000)
    {
        auto client = std::make_unique<CBGlooxClient>();
        client->setLoginTimeoutForTesting(loginTimeout);
        CBXMPPConfiguration configuration;
        configuration.host = kXMPPTestDomain;
        configuration.port = port;
        // Shortened so that the suite stays quick; the production values are the defaults.
        configuration.pumpInterval = 0.05;
        configuration.retryInterval = 0.2;
        // The ID is handed over as a callback, not as a value, so the link asks the fixture for
        // its current scannerID.
        link = std::make_unique<CBXMPP>(std::move(client), configuration, [this] { return scannerID; });
    }

    // Runs the main thread's events and pumps the test's own clients until `done` or a generous
    // safety limit (only a failing test reaches it).
    bool waitFor(const std::function<bool()>& done, QList<CBXMPPTestPeer*> peers = {})
    {
        // The list is a copy, so adding the phone does not touch the caller's. Tests without a
        // phone simply pump nobody.
        if (phone)
            peers << phone.get();
        const QDeadlineTimer limit(15000);
        // The condition is tested before any event is processed; one that already holds returns at
        // once without delivering what is still queued.
        while (!done()) {
            if (limit.hasExpired())
                return false;
            // The link's notifications arrive through the main thread's event loop. Without this
            // call statuses and messages would stay empty however long the wait.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            for (CBXMPPTestPeer* peer : peers)
                peer->pump();
        }
        return true;
    }

    QString scannerID = QStringLiteral("4711abc");
    CBProsodyServer server;
    std::unique_ptr<CBXMPPTestPeer> phone;
    std::unique_ptr<CBXMPP> link;
    QList<int> statuses;
    QStringList messages;
};

TEST_F(CBXMPPServerTest, ThePhoneGoingOnlineAndItsCodesReachTheProgram)
{
    const QString failure = startPairedServer();
    if (!failure.isEmpty())
        GTEST_SKIP() << "Prosody cannot run here: " << failure.toStdString();

    makeLink(server.port());
    link->setClientConfiguration(QStringLiteral("CodePage=4"));
    link->connectXMPP();
    // The phone is still offline, so the login alone has to give 3.
    ASSERT_TRUE(waitFor([&] { return statuses.contains(3); })) << server.log().right(800).toStdString();

    phone->connect();
    ASSERT_TRUE(waitFor([&] { return statuses.endsWith(1); }));
    EXPECT_EQ(link->currentStatus(), 1);

    phone->send(scannerID + QStringLiteral("-buddy"), QStringLiteral("0123456789012X"));
    ASSERT_TRUE(waitFor([&] { return !messages.isEmpty(); }));
    // The link drops the last character of a message: 14 characters are sent and 13 arrive.
    EXPECT_EQ(messages, QStringList{QStringLiteral("0123456789012")});

    phone->disconnect();
    // The list stood at 3, 1 before, so a 3 at its end can only be a new one, caused by the phone
    // leaving.
    ASSERT_TRUE(waitFor([&] { return statuses.endsWith(3) && statuses.size() >= 3; }));
    EXPECT_EQ(statuses, (QList<int>{3, 1, 3}));
}

TEST_F(CBXMPPServerTest, AWrongIDIsToldAndNotRetried)
{
    const QString failure = startPairedServer();
    if (!failure.isEmpty())
        GTEST_SKIP() << "Prosody cannot run here: " << failure.toStdString();

    // Changed only after the accounts were registered for the old ID. The link now tries
    // nosuchid-buddy, for which the server has no account.
    scannerID = QStringLiteral("nosuchid");
    makeLink(server.port());
    link->connectXMPP();
    ASSERT_TRUE(waitFor([&] { return statuses.size() >= 2; }));
    // The wait ends at the second status. Emptying the link's queue and then the main thread's
    // lets a third one show up, so that the exact comparison would catch it.
    link->performOnLinkThread([] {});
    QCoreApplication::processEvents();
    EXPECT_EQ(statuses, (QList<int>{2, 5}));
    // A failed login is announced but does not alter the stored status, which is still the initial
    // 0.
    EXPECT_EQ(link->currentStatus(), 0);
    link->performOnLinkThread([&] { EXPECT_FALSE(link->retryScheduled()); });
}

TEST_F(CBXMPPServerTest, AStoppedServerIsRetriedUntilItIsBack)
{
    const QString failure = startPairedServer();
    if (!failure.isEmpty())
        GTEST_SKIP() << "Prosody cannot run here: " << failure.toStdString();

    makeLink(server.port());
    // The phone goes online on its own connection; the link learns of it once it has logged in,
    // and the status settles at 1.
    phone->connect();
    link->connectXMPP();
    ASSERT_TRUE(waitFor([&] { return statuses.endsWith(1); }));

    statuses.clear();
    server.stop();
    // The phone's going may be told first (3); the link's own disconnection ends it.
    ASSERT_TRUE(waitFor([&] { return statuses.endsWith(2); })) << server.log().right(800).toStdString();
    // The phone cannot be reported as present after the server has gone.
    EXPECT_FALSE(statuses.contains(1));
    ASSERT_TRUE(waitFor([&] { return phone->closed; }));

    // Connecting again while it is down: each failed attempt says 2 and tries again later.
    statuses.clear();
    link->connectXMPP();
    ASSERT_TRUE(waitFor([&] { return statuses.size() >= 2; }));
    // connectXMPP was called once, so the second 2 comes from a retry of the link's own. Only the
    // first two are compared, as more may have arrived by then.
    EXPECT_EQ(statuses.mid(0, 2), (QList<int>{2, 2}));
    // This 2 was stored when the connection was lost; failed attempts leave it alone.
    EXPECT_EQ(link->currentStatus(), 2);

    // Comes back on the old port with the old accounts, which the waiting retry depends on.
    ASSERT_TRUE(server.start().isEmpty());
    phone->connect();
    // Nobody calls connectXMPP again: the link's own retry has to log in.
    ASSERT_TRUE(waitFor([&] { return statuses.endsWith(1); })) << server.log().right(800).toStdString();
    EXPECT_EQ(link->currentStatus(), 1);
}

// A server that takes the connection and never answers. The attempt runs off the main thread:
// the main loop turns while it waits (told by what happened, not by how long a turn took), and a
// server that then closes the connection ends it with 2. With a short login time-out, silence
// alone ends it with 2.
TEST_F(CBXMPPServerTest, AnUnansweringServerNeverHoldsUpTheMainThread)
{
    // Listens but accepts nothing. The kernel completes the handshake for connections in the
    // backlog, so the client connects and then hears no answer. The caller owns the returned
    // descriptor and gets the port through the pointer.
    const auto silentServer = [](quint16* port) {
        const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listening, 4), 0);
        EXPECT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
        *port = ntohs(address.sin_port);
        return listening;
    };
    // A listening socket is readable when a connection waits to be accepted. The zero time-out
    // makes this a mere look, so waitFor keeps turning.
    const auto connectionWaiting = [](int listening) {
        pollfd waiting{listening, POLLIN, 0};
        return ::poll(&waiting, 1, 0) == 1;
    };

    // A login time-out no passing run reaches: only the server ends this attempt.
    quint16 port = 0;
    int silent = silentServer(&port);
    makeLink(port, 60000);
    link->setClientConfiguration(QStringLiteral("CodePage=4"));
    link->connectXMPP();
    int turns = 0;
    QTimer turning;
    QObject::connect(&turning, &QTimer::timeout, [&turns] { ++turns; });
    // An interval of 0 fires whenever the event loop turns, so the counter shows that the main
    // thread is still running.
    turning.start(0);
    // Both are needed: the waiting connection proves that the attempt has begun, the turns that
    // the main loop went on meanwhile. An empty status list then shows that the attempt is still
    // undecided.
    ASSERT_TRUE(waitFor([&] { return connectionWaiting(silent) && turns >= 3; }));
    turning.stop();
    EXPECT_TRUE(statuses.isEmpty()) << "the attempt held the main thread until it gave up";
    // Takes the waiting connection out of the backlog to have a descriptor for it. Closing that
    // ends the attempt from the server's side.
    const int taken = ::accept(silent, nullptr, nullptr);
    ASSERT_GE(taken, 0);
    ::close(silent); // the retries that follow are refused at once
    ::close(taken);
    ASSERT_TRUE(waitFor([&] { return !statuses.isEmpty(); }));
    // Only the first status is compared, since quick retries may already have added more.
    EXPECT_EQ(statuses.value(0), 2);

    // Silence until the login's own time-out.
    statuses.clear();
    silent = silentServer(&port);
    // Nothing accepts or closes this connection, so the short login time-out is what ends the
    // attempt.
    makeLink(port, 600);
    link->setClientConfiguration(QStringLiteral("CodePage=4"));
    link->connectXMPP();
    ASSERT_TRUE(waitFor([&] { return !statuses.isEmpty(); }));
    EXPECT_EQ(statuses.value(0), 2);
    link.reset(); // before the server goes: a retry may be waiting on it
    ::close(silent);
}

} // namespace
