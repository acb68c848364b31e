/*
 * Answers the scanner link in tests without any network. Logins, probes, pumps and other recorded
 * requests are noted as text in one list, in the order they come. Connecting and disconnecting
 * report back through the events object before the call returns, so setEvents must come first.
 */
#pragma once

#include "scanners/CBXMPPClient.h"

#include <QStringList>

// A client that answers as told and records what the link asks of it.
class CBXMPPFakeClient : public CBXMPPClient
{
public:
    void setEvents(CBXMPPClientEvents* e) override { events = e; }
    void setUser(const QString& user) override { calls << QStringLiteral("user ") + user; }
    void setPassword(const QString& password) override { calls << QStringLiteral("password ") + password; }
    void setServer(const QString& host) override { calls << QStringLiteral("server ") + host; }
    void setPort(int port) override { calls << QStringLiteral("port %1").arg(port); }
    void connectWith(const QString& user, const QString& password) override
    {
        // Noted before the failure check, so a refused login still shows up in the calls.
        calls << QStringLiteral("connect %1 %2").arg(user, password);
        // A failing login throws here: connected stays as it was and onConnected is not told.
        if (!failure.isEmpty())
            throw CBXMPPClientError(failure);
        connected = true;
        events->onConnected(0, QString());
    }
    void disconnect() override
    {
        // Cleared before the event, so a handler asking isConnected already sees false.
        connected = false;
        events->onDisconnected(0, QString());
    }
    bool isConnected() const override { return connected; }
    void doEvents() override { calls << QStringLiteral("doEvents"); }
    void sendCommand(const QString& text) override { calls << QStringLiteral("send [%1]").arg(text); }
    void probePresence(const QString& user) override { calls << QStringLiteral("probe ") + user; }
    int buddyCount() const override { return int(buddies.size()); }
    QString buddyUserID(int index) const override { return buddies.value(index); }
    void config(const QString& entry) override { calls << QStringLiteral("config ") + entry; }

    CBXMPPClientEvents* events = nullptr;
    QStringList calls;
    QStringList buddies;
    QString failure;
    bool connected = false;
};
