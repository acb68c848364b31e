/*
 * Keeps a live list of the phones announced on the local network, found through Avahi.
 * CBAvahiServiceDiscovery runs Avahi on a poll thread of its own; its callbacks turn what they get
 * into Qt values and post them to the thread that called start(), where CBServiceBrowser changes
 * its devices. Announcements of one service on several interfaces and protocols are counted, so
 * the browser sees a single found and a single removed event. Changes to the list or to a device
 * are announced under the key "services". Stopping the discovery ends the poll thread first and
 * then drops events still queued.
 */
#include "cloudsync/CBServiceBrowser.h"

#include "foundation/CBDebugger.h"

#include <QCoreApplication>
#include <QHash>
#include <QObject>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

CB_REGISTER_CLASS(CBServiceBrowser, CBObject)
{
    using T = CBServiceBrowser;
    // The variants are made from raw device pointers; the browser's own list holds the shared
    // ownership.
    cls.addKey(QStringLiteral("services"), [](const CBObject* o) {
        QVariantList list;
        for (const std::shared_ptr<CBMobileDevice>& device : static_cast<const T*>(o)->services())
            list.append(CBVariant(device.get()));
        return QVariant(list);
    });
}

// ---- Avahi ----

namespace {

QString avahiError(int error)
{
    return QString::fromUtf8(avahi_strerror(error));
}

CBTXTRecord txtRecordFrom(AvahiStringList* list)
{
    CBTXTRecord record;
    // avahi_string_list_get_pair() allocates the key and the value, and both must go back through
    // avahi_free(). An item without "=" has a null value and is stored as a null byte array.
    for (AvahiStringList* item = list; item; item = avahi_string_list_get_next(item)) {
        char* key = nullptr;
        char* value = nullptr;
        size_t size = 0;
        if (avahi_string_list_get_pair(item, &key, &value, &size) != 0)
            continue;
        record.insert(QString::fromUtf8(key), value ? QByteArray(value, qsizetype(size)) : QByteArray());
        avahi_free(key);
        avahi_free(value);
    }
    return record;
}

} // namespace

// The Avahi state, shared by two threads without a lock of its own. That works because the
// starting thread touches it only before the poll thread runs or after it has stopped; in between,
// only the callbacks use it.
struct CBAvahiServiceDiscovery::Private
{
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiServiceBrowser* browser = nullptr;
    // One resolver per announcement (a service shows once per interface and protocol); they stay
    // so that TXT changes keep arriving.
    QHash<QString, AvahiServiceResolver*> resolvers;
    // How many announcements of each service name are present. A phone seen on two interfaces over
    // IPv4 and IPv6 counts 4: the first one posts serviceFound, and serviceRemoved waits until the
    // count is back at 0.
    QHash<QString, int> instances;
    // Not owned; it has to stay valid until release() has run.
    CBServiceBrowserEvents* events = nullptr;
    // Lives on the main thread; queued events die with it.
    std::unique_ptr<QObject> context;
    QString type;

    // From the poll thread to the main thread.
    template<typename Work>
    void post(Work work)
    {
        // Both pointers are read here on the poll thread, so release() may reset the context only
        // after that thread has stopped. The work is copied into the queued call and must hold
        // values, not pointers into Avahi's memory.
        QObject* target = context.get();
        CBServiceBrowserEvents* to = events;
        QMetaObject::invokeMethod(target, [to, work] { work(to); }, Qt::QueuedConnection);
    }

    // Interface 2, protocol 0 and the name "Kitchen" give "2/0/Kitchen". The name comes last, so a
    // slash inside it cannot make two different announcements share a key.
    static QString instanceKey(AvahiIfIndex interface, AvahiProtocol protocol, const char* name)
    {
        return QStringLiteral("%1/%2/%3").arg(interface).arg(protocol).arg(QString::fromUtf8(name));
    }

    static void browseCallback(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                               AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                               AvahiLookupResultFlags, void* userdata)
    {
        auto* d = static_cast<Private*>(userdata);
        switch (event) {
        case AVAHI_BROWSER_NEW: {
            const QString key = instanceKey(interface, protocol, name);
            // An announcement already known is neither resolved nor counted a second time.
            if (d->resolvers.contains(key))
                return;
            // Addresses as IPv4: a link-local IPv6 address is of no use without its interface.
            AvahiServiceResolver* resolver = avahi_service_resolver_new(d->client, interface, protocol, name, type, domain,
                                                                        AVAHI_PROTO_INET, AvahiLookupFlags(0), resolveCallback, d);
            if (!resolver)
                CBDebugLog(QStringLiteral("NOT resolved: '%1' error: %2").arg(QString::fromUtf8(name), avahiError(avahi_client_errno(d->client))));
            // A failed resolver is stored as null all the same: the key then still marks the
            // announcement as known, and its count stays in step. Code that frees resolvers
            // therefore checks for null.
            d->resolvers.insert(key, resolver);
            const QString service = QString::fromUtf8(name);
            if (d->instances[service]++ == 0)
                d->post([service](CBServiceBrowserEvents* to) { to->serviceFound(service); });
            break;
        }
        case AVAHI_BROWSER_REMOVE: {
            const QString key = instanceKey(interface, protocol, name);
            // take() gives null for an unknown key as well as for a resolver that could not be
            // made. Freeing the resolver ends its callbacks for this announcement.
            if (AvahiServiceResolver* resolver = d->resolvers.take(key))
                avahi_service_resolver_free(resolver);
            const QString service = QString::fromUtf8(name);
            // The count is lowered inside the condition, so with two announcements left the first
            // removal only brings it to 1 and posts nothing.
            if (d->instances.contains(service) && --d->instances[service] <= 0) {
                d->instances.remove(service);
                d->post([service](CBServiceBrowserEvents* to) { to->serviceRemoved(service); });
            }
            break;
        }
        case AVAHI_BROWSER_FAILURE:
            CBDebugLog(QStringLiteral("NOT searched: %1 error: %2").arg(d->type, avahiError(avahi_client_errno(d->client))));
            break;
        case AVAHI_BROWSER_ALL_FOR_NOW:
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
            break;
        }
    }

    static void resolveCallback(AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                                const char* name, const char*, const char*, const char* hostName, const AvahiAddress* address,
                                uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* userdata)
    {
        auto* d = static_cast<Private*>(userdata);
        const QString service = QString::fromUtf8(name);
        if (event != AVAHI_RESOLVER_FOUND) {
            CBDebugLog(QStringLiteral("NOT resolved: '%1' error: %2").arg(service, avahiError(avahi_client_errno(d->client))));
            return;
        }
        // Zeroed, so a missing address arrives as an empty string.
        char text[AVAHI_ADDRESS_STR_MAX] = {};
        if (address)
            avahi_address_snprint(text, sizeof text, address);
        const QString host = QString::fromUtf8(hostName ? hostName : "");
        const QString addressText = QString::fromUtf8(text);
        const CBTXTRecord record = txtRecordFrom(txt);
        // The name, host and TXT list are Avahi's and end with the callback, so the copies travel
        // instead. Both calls share one queued event: the address is set before the TXT record,
        // with no other event between them.
        d->post([service, host, addressText, port, record](CBServiceBrowserEvents* to) {
            to->serviceResolved(service, host, addressText, port);
            to->txtRecordUpdated(service, record);
        });
    }

    // Avahi can call this from inside avahi_client_new(), before the client member is set, so the
    // error is read from the client passed in.
    static void clientCallback(AvahiClient* client, AvahiClientState state, void* userdata)
    {
        auto* d = static_cast<Private*>(userdata);
        if (state == AVAHI_CLIENT_FAILURE)
            CBDebugLog(QStringLiteral("NOT searched: %1 error: %2").arg(d->type, avahiError(avahi_client_errno(client))));
    }

    // Undoes start() from any stage, and does nothing when repeated, as each handle is checked and
    // then cleared. The order matters: once the poll thread has stopped no callback can run, so
    // the maps can be emptied without a lock. Resolvers and browser go before the client, because
    // avahi_client_free() frees what still hangs on it, and the poll goes after the client that
    // uses it. Resetting the context last discards events already queued. It must not run on the
    // poll thread, which cannot stop itself.
    void release()
    {
        if (poll)
            avahi_threaded_poll_stop(poll);
        for (AvahiServiceResolver* resolver : std::as_const(resolvers))
            if (resolver)
                avahi_service_resolver_free(resolver);
        resolvers.clear();
        instances.clear();
        if (browser)
            avahi_service_browser_free(browser);
        browser = nullptr;
        if (client)
            avahi_client_free(client);
        client = nullptr;
        if (poll)
            avahi_threaded_poll_free(poll);
        poll = nullptr;
        context.reset();
    }
};

CBAvahiServiceDiscovery::CBAvahiServiceDiscovery() : d(std::make_unique<Private>()) {}

CBAvahiServiceDiscovery::~CBAvahiServiceDiscovery()
{
    // The Avahi handles are plain pointers, so destroying Private alone would leave them and the
    // poll thread behind.
    d->release();
}

bool CBAvahiServiceDiscovery::start(const QString& type, const QString& domain, CBServiceBrowserEvents* events, QString* error)
{
    // A second start() replaces the running search instead of adding to it.
    d->release();
    d->events = events;
    d->type = type;
    // Made here so that it belongs to the calling thread, which is where the posted events are
    // then delivered.
    d->context = std::make_unique<QObject>();
    // The reason is passed as a finished string, because release() frees the client from which the
    // error number is read.
    const auto failed = [&](const QString& reason) {
        d->release();
        if (error)
            *error = reason;
        return false;
    };
    d->poll = avahi_threaded_poll_new();
    if (!d->poll)
        return failed(QStringLiteral("Avahi could not make its poll"));
    int status = 0;
    // The status comes back through a parameter, as there is no client to ask when this fails.
    d->client = avahi_client_new(avahi_threaded_poll_get(d->poll), AvahiClientFlags(0), Private::clientCallback, d.get(), &status);
    if (!d->client)
        return failed(avahiError(status));
    // Avahi wants the type without the trailing dot of the Bonjour form.
    QString bareType = type;
    if (bareType.endsWith(QLatin1Char('.')))
        bareType.chop(1);
    QString bareDomain = domain;
    if (bareDomain.endsWith(QLatin1Char('.')))
        bareDomain.chop(1);
    // The search covers every interface and both protocols, which is why one service can be
    // announced several times.
    d->browser = avahi_service_browser_new(d->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, bareType.toUtf8().constData(),
                                           bareDomain.toUtf8().constData(), AvahiLookupFlags(0), Private::browseCallback, d.get());
    if (!d->browser)
        return failed(avahiError(avahi_client_errno(d->client)));
    // Started last, so the browser and the members that the callbacks read are in place before the
    // poll thread runs.
    if (avahi_threaded_poll_start(d->poll) < 0)
        return failed(QStringLiteral("Avahi could not start its poll thread"));
    return true;
}

void CBAvahiServiceDiscovery::stop()
{
    d->release();
}

// ---- Browser ----

CBServiceBrowser::CBServiceBrowser()
    : m_factory([] { return std::make_unique<CBAvahiServiceDiscovery>(); })
{
}

// Stopped explicitly, because the discovery holds this object as the receiver of its events.
CBServiceBrowser::~CBServiceBrowser()
{
    if (m_discovery)
        m_discovery->stop();
}

// Takes effect at the next start(); a discovery already running is kept.
void CBServiceBrowser::setDiscoveryFactory(DiscoveryFactory factory)
{
    m_factory = std::move(factory);
}

// Reaches the devices already listed; later ones get the type in serviceFound().
void CBServiceBrowser::setApplicationType(const QString& type)
{
    m_applicationType = type;
    for (const std::shared_ptr<CBMobileDevice>& device : std::as_const(m_services))
        device->setApplicationType(type);
}

void CBServiceBrowser::start()
{
    if (m_started) {
        CBDebugLog(QStringLiteral("Bonjour browser already started!"));
        return;
    }
    CBDebugLog(QStringLiteral("Starting bonjour browser"));
    // Set before the attempt and left set when it fails, so another try needs stop() first. The
    // reason for the failure stays in m_startError.
    m_started = true;
    m_startError.clear();
    m_discovery = m_factory ? m_factory() : nullptr;
    if (!m_discovery) {
        m_startError = QStringLiteral("No service discovery");
        CBDebugLog(QStringLiteral("No service discovery: only devices given by hand are listed"));
        return;
    }
    const QString type = QStringLiteral("_stashworks._tcp.");
    QString error;
    if (!m_discovery->start(type, QStringLiteral("local."), this, &error)) {
        m_startError = error;
        CBDebugLog(QStringLiteral("NOT searched: %1 error: %2").arg(type, error));
        m_discovery.reset();
    }
}

// The listed devices are kept. If a name is announced again after a new start(), serviceFound()
// finds it and leaves the existing device object in place.
void CBServiceBrowser::stop()
{
    CBDebugLog(QStringLiteral("Stopping bonjour browser"));
    if (m_discovery)
        m_discovery->stop();
    m_discovery.reset();
    m_started = false;
}

void CBServiceBrowser::serviceFound(const QString& name)
{
    CBDebugLog(QStringLiteral("found service: '%1'").arg(name));
    // Checked before willChangeValueForKey(), so a name already listed causes no notification.
    if (m_servicesDictionary.contains(name))
        return;
    auto device = std::make_shared<CBMobileDevice>(name);
    device->setApplicationType(m_applicationType);
    const QString key = QStringLiteral("services");
    willChangeValueForKey(key);
    // The dictionary and the list hold the same devices and change together between the two
    // notifications.
    m_servicesDictionary.insert(name, device);
    m_services.append(device);
    didChangeValueForKey(key);
}

void CBServiceBrowser::serviceRemoved(const QString& name)
{
    CBDebugLog(QStringLiteral("removed service: '%1'").arg(name));
    // This copy of the shared pointer keeps the device alive until observers have been told, even
    // after both containers have let go of it.
    const std::shared_ptr<CBMobileDevice> device = m_servicesDictionary.value(name);
    if (!device)
        return;
    const QString key = QStringLiteral("services");
    willChangeValueForKey(key);
    m_services.removeAll(device);
    m_servicesDictionary.remove(name);
    didChangeValueForKey(key);
}

void CBServiceBrowser::serviceResolved(const QString& name, const QString& hostName, const QString& address, quint16 port)
{
    CBDebugLog(QStringLiteral("resolved: '%1'").arg(name));
    const std::shared_ptr<CBMobileDevice> device = m_servicesDictionary.value(name);
    const QString key = QStringLiteral("services");
    // Only the device changes, not the list, but the change is announced under "services" so that
    // observers of the list learn of it.
    willChangeValueForKey(key);
    if (device)
        device->setResolved(hostName, address, port);
    didChangeValueForKey(key);
}

void CBServiceBrowser::txtRecordUpdated(const QString& name, const CBTXTRecord& record)
{
    CBDebugLog(QStringLiteral("TXT Data updated: %1").arg(name));
    const std::shared_ptr<CBMobileDevice> device = m_servicesDictionary.value(name);
    // A name that is not listed is ignored without a notification.
    if (!device)
        return;
    CBDebugLog(QStringLiteral("TXT gaat lekker displayname veranderen"));
    const QString key = QStringLiteral("services");
    willChangeValueForKey(key);
    device->setTxtRecord(record);
    didChangeValueForKey(key);
}
