#pragma once

// Finds the phones that announce the phone application ("_stashworks._tcp." in "local.") and
// keeps them as CBMobileDevice, in the order found, observable under "services". What discovery
// reports comes in through CBServiceBrowserEvents on the main thread: from the Avahi backend, or
// fed by hand (tests, screenshots).

#include "cloudsync/CBMobileDevice.h"
#include "platform/CBObject.h"

#include <QHash>
#include <QList>
#include <functional>
#include <memory>

// The four things a discovery backend reports, by service name.
class CBServiceBrowserEvents
{
public:
    virtual ~CBServiceBrowserEvents() = default;
    virtual void serviceFound(const QString& name) = 0;
    virtual void serviceRemoved(const QString& name) = 0;
    virtual void serviceResolved(const QString& name, const QString& hostName, const QString& address, quint16 port) = 0;
    virtual void txtRecordUpdated(const QString& name, const CBTXTRecord& record) = 0;
};

// A discovery backend: searches and resolves, and reports to the events on the main thread.
class CBServiceDiscovery
{
public:
    virtual ~CBServiceDiscovery() = default;
    // False with a reason when the search cannot start.
    virtual bool start(const QString& type, const QString& domain, CBServiceBrowserEvents* events, QString* error) = 0;
    virtual void stop() = 0;
};

// Avahi's client library: its simple poll runs on a thread of its own; every event is handed to
// the main thread.
class CBAvahiServiceDiscovery : public CBServiceDiscovery
{
public:
    CBAvahiServiceDiscovery();
    ~CBAvahiServiceDiscovery() override;
    bool start(const QString& type, const QString& domain, CBServiceBrowserEvents* events, QString* error) override;
    void stop() override;

    struct Private;

private:
    std::unique_ptr<Private> d;
};

class CBServiceBrowser : public CBObject, public CBServiceBrowserEvents
{
    CB_OBJECT(CBServiceBrowser)
public:
    using DiscoveryFactory = std::function<std::unique_ptr<CBServiceDiscovery>()>;

    CBServiceBrowser();
    ~CBServiceBrowser() override;

    // The backend start makes (Avahi unless set); an empty factory makes none, so that only
    // events fed by hand arrive.
    void setDiscoveryFactory(DiscoveryFactory factory);

    // The TXT "type" a phone must announce to be valid: the delegate's txtRecordTypeString.
    // Given to every device, found before or after.
    void setApplicationType(const QString& type);

    void start();
    void stop();
    bool isStarted() const { return m_started; }
    // Why the last start found no backend or could not search; empty when it searches.
    QString startError() const { return m_startError; }

    const QList<std::shared_ptr<CBMobileDevice>>& services() const { return m_services; }
    std::shared_ptr<CBMobileDevice> deviceNamed(const QString& name) const { return m_servicesDictionary.value(name); }

    void serviceFound(const QString& name) override;
    void serviceRemoved(const QString& name) override;
    void serviceResolved(const QString& name, const QString& hostName, const QString& address, quint16 port) override;
    void txtRecordUpdated(const QString& name, const CBTXTRecord& record) override;

private:
    DiscoveryFactory m_factory;
    std::unique_ptr<CBServiceDiscovery> m_discovery;
    bool m_started = false;
    QString m_applicationType;
    QString m_startError;
    QList<std::shared_ptr<CBMobileDevice>> m_services;
    QHash<QString, std::shared_ptr<CBMobileDevice>> m_servicesDictionary;
};
