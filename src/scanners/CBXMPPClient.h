#pragma once

// The XMPP client the phone scanner link drives: the operations it calls and the events it hears.
// Every call and every event happen on the link's own thread. A failed call throws
// CBXMPPClientError whose name is the failure's text ("SASL authentication failed." for a rejected
// login).

#include <QString>
#include <stdexcept>

class CBXMPPClientError : public std::runtime_error
{
public:
    explicit CBXMPPClientError(const QString& name)
        : std::runtime_error(name.toStdString())
        , m_name(name)
    {
    }
    QString name() const { return m_name; }
    QString reason() const { return m_name; }

private:
    QString m_name;
};

extern const QString kCBXMPPLoginRejected; // "SASL authentication failed."

class CBXMPPClientEvents
{
public:
    virtual ~CBXMPPClientEvents() = default;
    virtual void onConnected(int statusCode, const QString& description) = 0;
    virtual void onDisconnected(int statusCode, const QString& description) = 0;
    virtual void onConnectionStatus(const QString& text) = 0;
    virtual void onError(int errorCode, const QString& description) = 0;
    virtual void onIQ(const QString& identifier, const QString& text) = 0;
    virtual void onMessageIn(const QString& from, const QString& text) = 0;
    virtual void onPITrail(int direction, const QString& text) = 0;
    virtual void onPresence(const QString& user, const QString& domain, const QString& resource, int availability,
                            const QString& statusText) = 0;
    virtual void onSubscriptionRequest(const QString& from) = 0;
    virtual void onSync() = 0;
    virtual void onBuddyUpdate(int index) = 0;
};

class CBXMPPClient
{
public:
    virtual ~CBXMPPClient() = default;

    // Where the events go; set once before any call.
    virtual void setEvents(CBXMPPClientEvents* events) = 0;

    virtual void setUser(const QString& user) = 0;
    virtual void setPassword(const QString& password) = 0;
    virtual void setServer(const QString& host) = 0;
    virtual void setPort(int port) = 0;
    // Logs in; answers once logged in (the connected event has come) or throws.
    virtual void connectWith(const QString& user, const QString& password) = 0;
    virtual void disconnect() = 0;
    virtual bool isConnected() const = 0;
    // Handles what the server has sent since the last call, raising its events.
    virtual void doEvents() = 0;
    virtual void sendCommand(const QString& text) = 0;
    virtual void probePresence(const QString& user) = 0;
    virtual int buddyCount() const = 0;
    virtual QString buddyUserID(int index) const = 0;
    // "Name=value"; "CodePage=4" asks for UTF-8 message texts, the only code page served.
    virtual void config(const QString& entry) = 0;
};
