#pragma once

// The phone scanner link's client on gloox. One gloox client per login attempt; every call on
// the link's thread. connectWith pumps the stream itself until the login has finished, so a call
// that answers has logged in and one that fails throws.

#include "scanners/CBXMPPClient.h"

#include <memory>

class CBGlooxClient : public CBXMPPClient
{
public:
    CBGlooxClient();
    ~CBGlooxClient() override;

    void setEvents(CBXMPPClientEvents* events) override;
    void setUser(const QString& user) override;
    void setPassword(const QString& password) override;
    void setServer(const QString& host) override;
    void setPort(int port) override;
    void connectWith(const QString& user, const QString& password) override;
    void disconnect() override;
    bool isConnected() const override;
    void doEvents() override;
    void sendCommand(const QString& text) override;
    void probePresence(const QString& user) override;
    int buddyCount() const override;
    QString buddyUserID(int index) const override;
    void config(const QString& entry) override;

    // How long a login may take before it counts as failed.
    void setLoginTimeoutForTesting(int milliseconds);

private:
    struct Session;
    std::unique_ptr<Session> m_session;
    CBXMPPClientEvents* m_events = nullptr;
    QString m_host;
    int m_port = 5222;
    int m_loginTimeout = 20000;
};
