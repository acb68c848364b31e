#include "scanners/CBGlooxClient.h"

#include "foundation/CBDebugger.h"

#include <QDeadlineTimer>

#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/loghandler.h>
#include <gloox/message.h>
#include <gloox/messagehandler.h>
#include <gloox/presence.h>
#include <gloox/rosterlistener.h>
#include <gloox/rostermanager.h>

namespace {

QString glooxText(const std::string& text)
{
    return QString::fromStdString(text);
}

QString glooxFailureText(gloox::ConnectionError error)
{
    switch (error) {
    case gloox::ConnAuthenticationFailed:
        return kCBXMPPLoginRejected;
    case gloox::ConnConnectionRefused:
        return QStringLiteral("Connection refused");
    case gloox::ConnDnsError:
        return QStringLiteral("Server not found");
    case gloox::ConnIoError:
        return QStringLiteral("Input/output error");
    case gloox::ConnStreamClosed:
    case gloox::ConnStreamError:
        return QStringLiteral("The server closed the stream");
    case gloox::ConnTlsFailed:
    case gloox::ConnTlsNotAvailable:
        return QStringLiteral("Secure connection failed");
    case gloox::ConnNoSupportedAuth:
        return QStringLiteral("No supported authentication");
    default:
        return QStringLiteral("Connection error %1").arg(int(error));
    }
}

} // namespace

struct CBGlooxClient::Session : public gloox::ConnectionListener,
                                public gloox::MessageHandler,
                                public gloox::RosterListener,
                                public gloox::LogHandler
{
    enum class State { Connecting, LoggedIn, Failed, Closed };

    Session(CBXMPPClientEvents* events, const QString& user, const QString& password, const QString& host, int port)
        : events(events)
    {
        gloox::JID jid;
        jid.setUsername(user.toStdString());
        jid.setServer(host.toStdString());
        jid.setResource("desktop");
        client = std::make_unique<gloox::Client>(jid, password.toStdString(), port);
        client->setServer(host.toStdString());
        client->registerConnectionListener(this);
        client->registerMessageHandler(this);
        // Subscription requests are left unanswered: the phone and its buddy are paired beforehand.
        client->rosterManager()->registerRosterListener(this, false);
        if (CBDebugger::isActive())
            client->logInstance().registerLogHandler(gloox::LogLevelDebug,
                                                     gloox::LogAreaXmlIncoming | gloox::LogAreaXmlOutgoing, this);
    }

    ~Session() override
    {
        // gloox tells its listeners about the closing; nobody hears it any more.
        events = nullptr;
        client.reset();
    }

    void onConnect() override
    {
        state = State::LoggedIn;
        if (events)
            events->onConnected(0, QString());
    }

    void onDisconnect(gloox::ConnectionError error) override
    {
        if (!client)
            return; // being destroyed
        const State was = state;
        failure = glooxFailureText(error);
        if (error == gloox::ConnAuthenticationFailed || client->authError() != gloox::AuthErrorUndefined)
            failure = kCBXMPPLoginRejected;
        if (was == State::Connecting) {
            // The login throws instead.
            state = State::Failed;
            return;
        }
        state = State::Closed;
        if (events && was == State::LoggedIn)
            events->onDisconnected(int(error), failure);
    }

    bool onTLSConnect(const gloox::CertInfo& info) override
    {
        if (events)
            events->onConnectionStatus(QStringLiteral("TLS %1").arg(info.status == gloox::CertOk ? "valid" : "invalid"));
        return info.status == gloox::CertOk;
    }

    void handleMessage(const gloox::Message& message, gloox::MessageSession*) override
    {
        if (message.subtype() == gloox::Message::Error || !events)
            return;
        events->onMessageIn(glooxText(message.from().bare()), glooxText(message.body()));
    }

    void handleItemAdded(const gloox::JID&) override { buddyUpdate(); }
    void handleItemSubscribed(const gloox::JID&) override { buddyUpdate(); }
    void handleItemRemoved(const gloox::JID&) override { buddyUpdate(); }
    void handleItemUpdated(const gloox::JID&) override { buddyUpdate(); }
    void handleItemUnsubscribed(const gloox::JID&) override { buddyUpdate(); }

    void handleRoster(const gloox::Roster&) override
    {
        if (events)
            events->onSync();
    }

    void handleRosterPresence(const gloox::RosterItem& item, const std::string& resource,
                              gloox::Presence::PresenceType presence, const std::string& text) override
    {
        if (!events)
            return;
        const bool available = presence != gloox::Presence::Unavailable && presence != gloox::Presence::Error
            && presence != gloox::Presence::Probe && presence != gloox::Presence::Invalid;
        const gloox::JID jid(item.jidJID());
        events->onPresence(glooxText(jid.bare()), glooxText(jid.server()), glooxText(resource), available ? 1 : 0,
                           glooxText(text));
    }

    void handleSelfPresence(const gloox::RosterItem&, const std::string&, gloox::Presence::PresenceType,
                            const std::string&) override
    {
    }

    bool handleSubscriptionRequest(const gloox::JID& jid, const std::string&) override
    {
        if (events)
            events->onSubscriptionRequest(glooxText(jid.bare()));
        return false;
    }

    bool handleUnsubscriptionRequest(const gloox::JID&, const std::string&) override { return false; }
    void handleNonrosterPresence(const gloox::Presence&) override {}

    void handleRosterError(const gloox::IQ& iq) override
    {
        if (events)
            events->onError(int(iq.subtype()), QStringLiteral("Roster request failed"));
    }

    void handleLog(gloox::LogLevel, gloox::LogArea area, const std::string& message) override
    {
        if (events)
            events->onPITrail(area == gloox::LogAreaXmlIncoming ? 0 : 1, glooxText(message));
    }

    void buddyUpdate()
    {
        if (events && state == State::LoggedIn)
            events->onBuddyUpdate(0);
    }

    CBXMPPClientEvents* events = nullptr;
    std::unique_ptr<gloox::Client> client;
    State state = State::Connecting;
    QString failure;
};

CBGlooxClient::CBGlooxClient() = default;
CBGlooxClient::~CBGlooxClient() = default;

void CBGlooxClient::setEvents(CBXMPPClientEvents* events)
{
    m_events = events;
}

void CBGlooxClient::setUser(const QString&)
{
    // The user and password go with the login itself (connectWith): gloox takes them at creation.
}

void CBGlooxClient::setPassword(const QString&)
{
}

void CBGlooxClient::setServer(const QString& host)
{
    m_host = host;
}

void CBGlooxClient::setPort(int port)
{
    m_port = port;
}

void CBGlooxClient::setLoginTimeoutForTesting(int milliseconds)
{
    m_loginTimeout = milliseconds;
}

void CBGlooxClient::connectWith(const QString& user, const QString& password)
{
    m_session.reset();
    m_session = std::make_unique<Session>(m_events, user, password, m_host, m_port);
    Session& session = *m_session;
    if (!session.client->connect(false) && session.state == Session::State::Connecting) {
        session.state = Session::State::Failed;
        if (session.failure.isEmpty())
            session.failure = QStringLiteral("Connection refused");
    }
    const QDeadlineTimer deadline(m_loginTimeout);
    while (session.state == Session::State::Connecting) {
        if (deadline.hasExpired()) {
            session.events = nullptr;
            m_session.reset();
            throw CBXMPPClientError(QStringLiteral("Connection timed out"));
        }
        const gloox::ConnectionError error = session.client->recv(100 * 1000);
        if (error != gloox::ConnNoError && session.state == Session::State::Connecting) {
            session.state = Session::State::Failed;
            session.failure = glooxFailureText(error);
        }
    }
    if (session.state != Session::State::LoggedIn) {
        const QString failure = session.failure;
        m_session.reset();
        throw CBXMPPClientError(failure);
    }
}

void CBGlooxClient::disconnect()
{
    if (m_session)
        m_session->client->disconnect();
}

bool CBGlooxClient::isConnected() const
{
    return m_session && m_session->state == Session::State::LoggedIn;
}

void CBGlooxClient::doEvents()
{
    if (!m_session)
        return;
    // A few rounds: one read takes at most gloox's buffer, and a burst of codes may be longer.
    for (int round = 0; round < 8 && isConnected(); ++round) {
        if (m_session->client->recv(0) != gloox::ConnNoError)
            break;
    }
}

void CBGlooxClient::sendCommand(const QString& text)
{
    if (!isConnected())
        return;
    if (text == QLatin1String(" "))
        m_session->client->whitespacePing();
    else
        CBDebugLog(QStringLiteral("XMPP: raw command not sent: %1").arg(text));
}

void CBGlooxClient::probePresence(const QString& user)
{
    if (!isConnected())
        return;
    gloox::Presence probe(gloox::Presence::Probe, gloox::JID(user.toStdString()));
    m_session->client->send(probe);
}

int CBGlooxClient::buddyCount() const
{
    if (!m_session)
        return 0;
    const gloox::Roster* roster = m_session->client->rosterManager()->roster();
    return roster ? int(roster->size()) : 0;
}

QString CBGlooxClient::buddyUserID(int index) const
{
    if (!m_session || index < 0)
        return {};
    const gloox::Roster* roster = m_session->client->rosterManager()->roster();
    if (!roster || index >= int(roster->size()))
        return {};
    auto it = roster->begin();
    std::advance(it, index);
    return QString::fromStdString(it->first);
}

void CBGlooxClient::config(const QString& entry)
{
    // gloox speaks UTF-8 only, which is what code page 4 asks for; nothing else is configurable.
    if (entry != QLatin1String("CodePage=4"))
        CBDebugLog(QStringLiteral("XMPP: configuration not understood: %1").arg(entry));
}
