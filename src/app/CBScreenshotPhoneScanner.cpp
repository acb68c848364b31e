// The phone scanner window connected, played as a person would: a Prosody server of the scene's
// own on a free loopback port stands in for the scanner service, with the buddy account and a
// phone paired to it and the phone online; the ID is stored, the toolbar's TAV Pello opens the
// window and Connect logs in. Without Prosody the window shows its not-connected state and the
// log says why.

#include "CBScreenshotSteps.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBSystemLog.h"
#include "scanners/CBPelloWindowController.h"
#include "scanners/CBSettingsManager.h"
#include "scanners/CBXMPP.h"
#include "shell/CBApplication.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/rosteritem.h>
#include <gloox/rosterlistener.h>
#include <gloox/rostermanager.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Sets up a private XMPP server with two accounts, pairs them, keeps one online, and then works
// the scanner window against it. startPhoneSceneServer does this in one blocking run and reports
// failure as text; the scene's later steps look at the shared phoneSceneServer to decide whether
// to connect at all. The scene's gloox clients have no thread of their own: they move on only
// while something calls recv, first phoneScenePumpUntil and later a timer. This constant ties the
// sides together, being the buddy account's password, the stem of its name and the ID stored in
// the preferences.
const QString kPhoneSceneID = QStringLiteral("4711abc");

// Binds to port 0, which makes the system choose an unused port, and reads the choice back with
// getsockname. The socket is closed before returning so that the server can bind the port itself.
// The result is 0 when binding or reading back fails.
int phoneSceneFreePort()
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

// Tells whether something is listening, by opening a connection and closing it at once; nothing is
// sent. On loopback a port without a listener refuses immediately, so this can be polled.
bool phoneScenePortAccepts(int port)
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

// A gloox client of the scene: the buddy while it pairs, and the phone that stays online.
class CBPhoneScenePeer : public gloox::ConnectionListener, public gloox::RosterListener
{
public:
    CBPhoneScenePeer(const QString& user, const QString& password, int port)
        : client(gloox::JID(QStringLiteral("%1@localhost/phone").arg(user).toStdString()), password.toStdString(), port)
    {
        client.setServer("127.0.0.1");
        // The server's configuration allows plain logins without encryption, so no certificate is
        // needed.
        client.setTls(gloox::TLSDisabled);
        client.registerConnectionListener(this);
        // The true makes gloox take the return value of handleSubscriptionRequest as the answer to
        // a request, which the pairing depends on.
        client.rosterManager()->registerRosterListener(this, true);
    }
    // True only once the subscription runs both ways. A contact not yet in the roster, or one
    // subscribed in a single direction, counts as not paired.
    bool pairedWith(const QString& user)
    {
        gloox::RosterItem* item = client.rosterManager()->getRosterItem(gloox::JID(QStringLiteral("%1@localhost").arg(user).toStdString()));
        return item && item->subscription() == gloox::S10nBoth;
    }
    // The flag is what phoneScenePumpUntil's condition reads; it changes only inside recv, as the
    // callbacks run from there.
    void onConnect() override { loggedIn = true; }
    void onDisconnect(gloox::ConnectionError) override { loggedIn = false; }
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
    // Accepts each request at once. As both peers subscribe to each other, this brings both
    // directions about without further code.
    bool handleSubscriptionRequest(const gloox::JID&, const std::string&) override { return true; }
    bool handleUnsubscriptionRequest(const gloox::JID&, const std::string&) override { return true; }
    void handleNonrosterPresence(const gloox::Presence&) override {}
    void handleRosterError(const gloox::IQ&) override {}

    gloox::Client client;
    bool loggedIn = false;
};

// Holds what has to outlive startPhoneSceneServer: the folder with the configuration and accounts,
// the server process, the phone's client and the timer that keeps it served.
struct CBPhoneSceneServer
{
    QTemporaryDir folder;
    QProcess prosody;
    std::unique_ptr<CBPhoneScenePeer> phone;
    QTimer phonePump;
    int port = 0;
};

// Set before most of the start can fail, so a non-null pointer does not mean a running server. The
// steps therefore test its phone member too, which is made only after the port accepts
// connections.
CBPhoneSceneServer* phoneSceneServer = nullptr;

// Gives the peers their turns in one thread until the condition holds, or returns false after ten
// seconds. The condition is tested before the time limit, so one already met succeeds without any
// recv.
bool phoneScenePumpUntil(const std::function<bool()>& done, QList<CBPhoneScenePeer*> peers)
{
    const QDeadlineTimer limit(10000);
    while (!done()) {
        if (limit.hasExpired())
            return false;
        // The timeout is in microseconds, so each peer waits at most about 10 ms for data and a
        // round with two peers about 20 ms. A long wait on one would starve the other.
        for (CBPhoneScenePeer* peer : peers)
            peer->client.recv(10000);
    }
    return true;
}

// Starts Prosody, registers and pairs the accounts and keeps the phone online; empty on success.
QString startPhoneSceneServer()
{
    const QString binary = QStringLiteral("/usr/bin/prosody");
    if (!QFileInfo(binary).isExecutable())
        return QStringLiteral("%1 is not installed").arg(binary);
    auto* server = new CBPhoneSceneServer;
    phoneSceneServer = server;
    // Connected before anything is started, so that a later early return still leaves the process
    // to be stopped at quit. The timer stops first because its handler uses the phone, which is
    // gone after the reset.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [server] {
        server->phonePump.stop();
        server->phone.reset();
        server->prosody.terminate();
        server->prosody.waitForFinished(3000);
    });
    server->port = phoneSceneFreePort();
    const QString folder = server->folder.path();
    QDir(folder).mkpath(QStringLiteral("data"));
    QDir(folder).mkpath(QStringLiteral("certs"));
    const QString config = QDir(folder).filePath(QStringLiteral("prosody.cfg.lua"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1").arg(config);
    file.write(QStringLiteral("run_as_root = true\npidfile = \"%1/prosody.pid\"\ndata_path = \"%1/data\"\n"
                              "certificates = \"%1/certs\"\ninterfaces = { \"127.0.0.1\" }\nc2s_ports = { %2 }\n"
                              "s2s_ports = { }\nc2s_direct_tls_ports = { }\nlegacy_ssl_ports = { }\ncomponent_ports = { }\n"
                              "http_ports = { }\nhttps_ports = { }\n"
                              "modules_enabled = { \"roster\", \"saslauth\", \"disco\", \"ping\", \"posix\" }\n"
                              "modules_disabled = { \"s2s\" }\nauthentication = \"internal_plain\"\n"
                              "c2s_require_encryption = false\nallow_unencrypted_plain_auth = true\n"
                              "log = { { levels = { min = \"info\" }, to = \"file\", filename = \"%1/prosody.log\" } }\n"
                              "VirtualHost \"localhost\"\n")
                   .arg(folder)
                   .arg(server->port)
                   .toUtf8());
    // Closing flushes the text to disk, which must happen before prosodyctl and the server read
    // it.
    file.close();
    const QString buddy = kPhoneSceneID + QStringLiteral("-buddy");
    // Each pair is a user name and its password: 4711abc-buddy with 4711abc, and phone with
    // phone-secret.
    for (const QStringList& account : {QStringList{buddy, kPhoneSceneID}, QStringList{QStringLiteral("phone"), QStringLiteral("phone-secret")}}) {
        QProcess ctl;
        // Registration uses the same configuration file as the server, so the accounts land in the
        // data folder the server will read. It is done before the server starts.
        ctl.start(QStringLiteral("/usr/bin/prosodyctl"),
                  {QStringLiteral("--config"), config, QStringLiteral("register"), account[0], QStringLiteral("localhost"), account[1]});
        if (!ctl.waitForFinished(10000) || ctl.exitCode() != 0)
            return QStringLiteral("prosodyctl could not register %1").arg(account[0]);
    }
    // -F keeps Prosody in the foreground, so the process QProcess holds is the server itself and
    // terminate reaches it.
    server->prosody.start(binary, {QStringLiteral("--config"), config, QStringLiteral("-F")});
    const QDeadlineTimer deadline(10000);
    // A started process does not yet mean an open port, and a client connecting too early would be
    // refused. Polling ends after ten seconds, or when QProcess reports that the process is not
    // running.
    while (!phoneScenePortAccepts(server->port)) {
        if (server->prosody.state() == QProcess::NotRunning || deadline.hasExpired())
            return QStringLiteral("prosody does not listen on port %1").arg(server->port);
        QThread::msleep(20);
    }
    // The buddy's client is a local, needed only for the pairing; the phone's belongs to the
    // server struct because it has to stay online.
    CBPhoneScenePeer pairing(buddy, kPhoneSceneID, server->port);
    server->phone = std::make_unique<CBPhoneScenePeer>(QStringLiteral("phone"), QStringLiteral("phone-secret"), server->port);
    // The false makes connect return without entering a receive loop of its own, so that both
    // clients can be pumped in turn.
    pairing.client.connect(false);
    server->phone->client.connect(false);
    if (!phoneScenePumpUntil([&] { return pairing.loggedIn && server->phone->loggedIn; }, {&pairing, server->phone.get()}))
        return QStringLiteral("the scene's clients could not log in");
    // Each side asks the other, since one request gives only one direction and pairedWith wants
    // both.
    pairing.client.rosterManager()->subscribe(gloox::JID(QStringLiteral("phone@localhost").toStdString()));
    server->phone->client.rosterManager()->subscribe(gloox::JID(QStringLiteral("%1@localhost").arg(buddy).toStdString()));
    if (!phoneScenePumpUntil([&] { return pairing.pairedWith(QStringLiteral("phone")) && server->phone->pairedWith(buddy); },
                             {&pairing, server->phone.get()}))
        return QStringLiteral("the scene's clients could not pair");
    // The buddy leaves, but the subscription stays in the server's roster, so the account is still
    // paired at its next login.
    pairing.client.disconnect();
    // A timeout of 0 takes what has arrived without waiting, so the user interface is not held up.
    // At one call every 50 ms the phone goes on handling its stream about twenty times a second.
    QObject::connect(&server->phonePump, &QTimer::timeout, [server] { server->phone->client.recv(0); });
    server->phonePump.start(50);
    // The empty string is the caller's sign of success.
    return {};
}

QList<CBScreenshotStep> phoneScannerScene()
{
    return {
        {QStringLiteral("the scanner server started"), nullptr,
         [] {
             // The call returns only when the server is ready or has failed, so the port is known
             // by the time the configuration is filled in.
             const QString failure = startPhoneSceneServer();
             CBXMPPConfiguration configuration;
             if (failure.isEmpty()) {
                 configuration.host = QStringLiteral("localhost");
                 configuration.port = phoneSceneServer->port;
             } else {
                 CBSystemLog(QStringLiteral("Phone scanner scene: no scanner server, the window shows it not connected: %1").arg(failure));
             }
             // Done on failure as well, then with a default configuration, and before the step
             // that opens the window.
             CBXMPP::setSharedConfiguration(configuration);
             CBSettingsManager::sharedSettingsManager()->setObject(kPhoneSceneID, kPreferencesBuddyID);
         }},
        {QStringLiteral("the toolbar's TAV Pello"), nullptr,
         [] {
             QWidget* main = CBApplication::sharedApplication()->mainWindow();
             if (auto* action = main ? main->findChild<QAction*>(QStringLiteral("TAVPello")) : nullptr)
                 action->trigger();
         }},
        {QStringLiteral("the phone scanner window's Connect"),
         [] { return CBVisibleTopLevel("PelloScanner") != nullptr; },
         [] {
             // Without a server the button is left alone, and the window keeps the state it opened
             // with.
             if (!phoneSceneServer || !phoneSceneServer->phone)
                 return;
             if (auto* connect = CBVisibleTopLevel("PelloScanner")->findChild<QPushButton*>(QStringLiteral("connectButton")))
                 connect->click();
         }},
        {QStringLiteral("the window connected to the phone"),
         [] {
             // Without a phone the status text would not come, so the condition counts as met and
             // the scene goes on to its picture.
             if (!phoneSceneServer || !phoneSceneServer->phone)
                 return true;
             QWidget* window = CBVisibleTopLevel("PelloScanner");
             auto* status = window ? window->findChild<QLabel*>(QStringLiteral("connectionStatus")) : nullptr;
             // Compares the whole text, so a change to the window's wording has to be made here
             // too.
             return status && status->text() == QLatin1String("Connected to Pello");
         },
         nullptr},
        {QStringLiteral("the window settled"), CBScreenshotAfter(800), nullptr},
    };
}

// The same window when the scanner service cannot be reached (a loopback port nobody listens on):
// Connect, and the window says why it stays disconnected.
QList<CBScreenshotStep> phoneScannerUnreachableScene()
{
    return {
        {QStringLiteral("no scanner server"), nullptr,
         [] {
             CBXMPPConfiguration configuration;
             configuration.host = QStringLiteral("127.0.0.1");
             // The helper has closed its socket again and this scene starts no server, so a
             // connection to the port finds no listener.
             configuration.port = phoneSceneFreePort();
             CBXMPP::setSharedConfiguration(configuration);
             CBSettingsManager::sharedSettingsManager()->setObject(kPhoneSceneID, kPreferencesBuddyID);
         }},
        {QStringLiteral("the toolbar's TAV Pello"), nullptr,
         [] {
             QWidget* main = CBApplication::sharedApplication()->mainWindow();
             if (auto* action = main ? main->findChild<QAction*>(QStringLiteral("TAVPello")) : nullptr)
                 action->trigger();
         }},
        {QStringLiteral("the phone scanner window's Connect"),
         [] { return CBVisibleTopLevel("PelloScanner") != nullptr; },
         [] {
             if (auto* connect = CBVisibleTopLevel("PelloScanner")->findChild<QPushButton*>(QStringLiteral("connectButton")))
                 connect->click();
         }},
        {QStringLiteral("the window saying why"),
         [] {
             QWidget* window = CBVisibleTopLevel("PelloScanner");
             auto* detail = window ? window->findChild<QLabel*>(QStringLiteral("statusDetail")) : nullptr;
             // Any text will do; the wording depends on the error and is not checked.
             return detail && !detail->text().isEmpty();
         },
         nullptr},
        {QStringLiteral("the window settled"), CBScreenshotAfter(800), nullptr},
    };
}

} // namespace

CB_SCREENSHOT_SCENE(QStringLiteral("scanners-phone"), phoneScannerScene)
CB_SCREENSHOT_SCENE(QStringLiteral("scanners-phone-unreachable"), phoneScannerUnreachableScene)
