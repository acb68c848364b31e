/*
 * Drives the phone scanner's XMPP login from a worker thread that owns the client and three
 * timers. Public calls queue work to that thread or wait for it. An attempt reads the ID and logs
 * in, and the client's events come back on the same thread, where they update the buddy list, the
 * recorded problem and the status. Changed statuses and incoming messages go to the delegate, by
 * default the link itself, which posts them as notifications. Fields used only on the link's
 * thread have no lock; the problem, last status and delegate are read from other threads and so
 * are locked or atomic.
 */
#include "scanners/CBXMPP.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBSystemLog.h"
#include "scanners/CBGlooxClient.h"
#include "scanners/CBSettingsManager.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <atomic>

const QString kCBXMPPLoginRejected = QStringLiteral("SASL authentication failed.");

namespace {

QMutex xmppSharedConfigurationLock;
CBXMPPConfiguration xmppSharedConfiguration;
std::atomic<CBXMPP*> xmppSharedLink{nullptr};

} // namespace

// The link copies the configuration when it is constructed, so a value set after that does not
// reach a link that already exists.
void CBXMPP::setSharedConfiguration(const CBXMPPConfiguration& configuration)
{
    const QMutexLocker locker(&xmppSharedConfigurationLock);
    xmppSharedConfiguration = configuration;
}

CBXMPP* CBXMPP::sharedCBXMPP()
{
    // Made once under the compiler's lock; lives until the process ends, as its thread does.
    static CBXMPP* const shared = [] {
        const QMutexLocker locker(&xmppSharedConfigurationLock);
        return new CBXMPP(std::make_unique<CBGlooxClient>(), xmppSharedConfiguration);
    }();
    // The release store pairs with the acquire load in existingSharedCBXMPP: a thread that sees
    // the pointer also sees the finished object. Later calls store the same pointer again.
    xmppSharedLink.store(shared, std::memory_order_release);
    return shared;
}

CBXMPP* CBXMPP::existingSharedCBXMPP()
{
    return xmppSharedLink.load(std::memory_order_acquire);
}

CBXMPP::CBXMPP(std::unique_ptr<CBXMPPClient> client, const CBXMPPConfiguration& configuration,
               std::function<QString()> readID)
    : m_client(std::move(client))
    , m_configuration(configuration)
    , m_readID(std::move(readID))
{
    // Without a reader the ID comes from the settings at each attempt, so an ID changed in between
    // is used by the next one.
    if (!m_readID) {
        m_readID = [] {
            return CBSettingsManager::sharedSettingsManager()->getObjectForKey(kPreferencesBuddyID).toString();
        };
    }
    m_client->setEvents(this);
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("CBXMPP"));
    m_threadObject = new QObject;
    m_threadObject->moveToThread(m_thread);
    m_thread->start();
    // The timers are children of m_threadObject, so they have to be made on its thread. The call
    // waits, so they exist before the constructor returns and any attempt can use them.
    performOnLinkThread([this] {
        m_timer = new QTimer(m_threadObject);
        m_keepAliveTimer = new QTimer(m_threadObject);
        m_retryTimer = new QTimer(m_threadObject);
        m_retryTimer->setSingleShot(true);
        QObject::connect(m_timer, &QTimer::timeout, m_threadObject, [this] { refreshEvents(); });
        QObject::connect(m_keepAliveTimer, &QTimer::timeout, m_threadObject, [this] { keepAlivePing(); });
        QObject::connect(m_retryTimer, &QTimer::timeout, m_threadObject, [this] { connectXMPPInBackground(); });
    });
}

// Must run on another thread than the link's, because it waits for that thread to end. Work still
// queued for m_threadObject is dropped when that object is deleted.
CBXMPP::~CBXMPP()
{
    performOnLinkThread([this] {
        // Set before the client disconnects: an onDisconnected raised by that call ends in
        // updateStatus, which returns early on this flag.
        m_closing = true;
        stopTimers();
        m_retryTimer->stop();
        if (m_client->isConnected())
            m_client->disconnect();
        delete m_threadObject; // the timers with it, on their own thread
        m_threadObject = nullptr;
        m_client.reset();
    });
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void CBXMPP::performOnLinkThread(std::function<void()> work)
{
    // A blocking queued call from the link's own thread would wait for itself forever, so the work
    // runs directly there. Other callers block until it ends and must not hold a lock the work
    // needs.
    if (QThread::currentThread() == m_thread) {
        work();
        return;
    }
    QMetaObject::invokeMethod(m_threadObject, std::move(work), Qt::BlockingQueuedConnection);
}

void CBXMPP::connectXMPP()
{
    QMetaObject::invokeMethod(m_threadObject, [this] { attemptConnection(); }, Qt::QueuedConnection);
}

void CBXMPP::connectXMPPInBackground()
{
    CBDebugLog(QStringLiteral("Trying to reconnect"));
    QMetaObject::invokeMethod(m_threadObject, [this] {
        // Tested when the work runs, not when it is queued, since an attempt ahead of it in the
        // queue may have connected by then.
        if (!m_client->isConnected())
            attemptConnection();
    }, Qt::QueuedConnection);
}

void CBXMPP::disconnect()
{
    QMetaObject::invokeMethod(m_threadObject, [this] {
        // Stopped even when not connected; otherwise a retry left by a failed attempt would log in
        // again after the user disconnected.
        m_retryTimer->stop();
        setProblem(CBXMPPProblem::Kind::None);
        if (m_client->isConnected()) {
            // The flag is up only during the call. An onDisconnected raised inside it clears the
            // problem; one raised at another time counts as a lost connection.
            m_disconnectAsked = true;
            m_client->disconnect();
            m_disconnectAsked = false;
        }
    }, Qt::QueuedConnection);
}

CBXMPPProblem CBXMPP::lastProblem() const
{
    QMutexLocker lock(&m_problemLock);
    return m_problem;
}

void CBXMPP::setProblem(CBXMPPProblem::Kind kind, const QString& reason)
{
    QMutexLocker lock(&m_problemLock);
    m_problem = {kind, reason};
}

void CBXMPP::setClientConfiguration(const QString& entry)
{
    QMetaObject::invokeMethod(m_threadObject, [this, entry] { m_client->config(entry); }, Qt::QueuedConnection);
}

void CBXMPP::setDelegate(CBXMPPDelegate* delegate)
{
    m_delegate.store(delegate);
}

CBXMPPDelegate* CBXMPP::delegate() const
{
    // Loaded once, so a delegate reset to null by another thread between the test and the return
    // cannot make this return null.
    CBXMPPDelegate* delegate = m_delegate.load();
    return delegate ? delegate : const_cast<CBXMPP*>(this);
}

bool CBXMPP::timersRunning() const
{
    return m_timer && m_timer->isActive();
}

bool CBXMPP::keepAliveRunning() const
{
    return m_keepAliveTimer && m_keepAliveTimer->isActive();
}

bool CBXMPP::retryScheduled() const
{
    return m_retryTimer && m_retryTimer->isActive();
}

// Logs in once; ID "1234" gives user "1234-buddy" with password "1234". When already connected, or
// with an empty ID, it returns without a status, a problem or a new retry.
void CBXMPP::attemptConnection()
{
    if (m_client->isConnected())
        return;
    const QString scannerID = m_readID();
    if (scannerID.isEmpty())
        return;
    // This attempt replaces a pending retry; if it fails, it schedules its own.
    m_retryTimer->stop();
    try {
        const QString user = QStringLiteral("%1-buddy").arg(scannerID);
        m_client->setUser(user);
        m_client->setPassword(scannerID);
        m_client->setServer(m_configuration.host);
        m_client->setPort(m_configuration.port);
        m_client->connectWith(user, scannerID);
        // Reached only after a successful login. Events raised during connectWith still went to
        // the earlier delegate; from here on the link itself posts the notifications, until
        // setDelegate is called again.
        setDelegate(nullptr);
    } catch (const CBXMPPClientError& error) {
        CBDebugLog(QStringLiteral("Connection failed: %1").arg(error.reason()));
        const bool rejected = error.name() == kCBXMPPLoginRejected;
        setProblem(rejected ? CBXMPPProblem::Kind::Rejected : CBXMPPProblem::Kind::AttemptFailed, error.reason());
        // Told as it stands, not through updateStatus: the last status keeps its value.
        postStatusDirectly(2);
        // A refused login announces 2, then 5, and returns before scheduleRetry, so the link does
        // not try again by itself.
        if (rejected) {
            postStatusDirectly(5);
            return;
        }
        scheduleRetry();
    } catch (const std::exception& error) {
        // CBXMPPClientError derives from std::runtime_error, so its handler has to stand before
        // this one. Other exceptions are logged only: no problem, status or retry.
        CBSystemLog(QStringLiteral("Phone scanner link: %1").arg(QString::fromUtf8(error.what())));
    }
}

void CBXMPP::scheduleRetry()
{
    // The default 5.0 s becomes 5000 ms. The timer is single shot and start restarts it, so at
    // most one retry is pending.
    m_retryTimer->start(qRound(m_configuration.retryInterval * 1000));
}

// Skips both m_lastStatus and the delegate, so each failed attempt is announced; updateStatus
// would drop the second 2 in a row.
void CBXMPP::postStatusDirectly(int status)
{
    CBNotificationCenter::defaultCenter().postNotificationOnMainThread(
        QStringLiteral("kPelloScannerChangeStatus"), nullptr, {{QStringLiteral("object"), status}});
}

void CBXMPP::startTimers()
{
    m_timer->start(qRound(m_configuration.pumpInterval * 1000));
    m_keepAliveTimer->start(qRound(m_configuration.keepAliveInterval * 1000));
}

void CBXMPP::stopTimers()
{
    m_timer->stop();
    m_keepAliveTimer->stop();
}

void CBXMPP::refreshEvents()
{
    if (m_client->isConnected())
        m_client->doEvents();
}

void CBXMPP::keepAlivePing()
{
    if (m_client->isConnected())
        m_client->sendCommand(QStringLiteral(" "));
}

void CBXMPP::updateStatus(int status)
{
    if (m_closing)
        return;
    // The exchange stores the new status and returns the old one in one step. Going from 3 to 3
    // tells nobody; 3 to 1 reaches the delegate.
    if (m_lastStatus.exchange(status) == status)
        return;
    delegate()->statusDidChange(this, status);
}

void CBXMPP::statusDidChange(CBXMPP*, int status)
{
    CBNotificationCenter::defaultCenter().postNotificationOnMainThread(
        QStringLiteral("kPelloScannerChangeStatus"), nullptr, {{QStringLiteral("object"), status}});
}

// "12345X" is posted as "12345". The message must not be empty, since chopped(1) needs a character
// to drop; onMessageIn filters empty texts out.
void CBXMPP::didReceiveMessage(CBXMPP*, const QString& message)
{
    // The phone sends each code with one more character after it.
    CBNotificationCenter::defaultCenter().postNotificationOnMainThread(
        QStringLiteral("kPelloScannerMessage"), nullptr, {{QStringLiteral("object"), message.chopped(1)}});
}

int CBXMPP::presenceStatus() const
{
    return m_buddyList.isEmpty() ? 3 : 1;
}

void CBXMPP::resyncBuddies()
{
    m_buddyList.clear();
    const int count = m_client->buddyCount();
    for (int index = 0; index < count; ++index)
        m_client->probePresence(m_client->buddyUserID(index));
    // The list has just been cleared, so this gives 3 unless a probe was already answered. Later
    // answers arrive in onPresence and raise it to 1.
    updateStatus(presenceStatus());
}

void CBXMPP::onConnected(int statusCode, const QString& description)
{
    CBDebugLog(QStringLiteral("XMPP: onConnected"));
    if (statusCode != 0) {
        CBDebugLog(QStringLiteral("XMPP: onConnected ERROR!!! %1").arg(description));
    } else {
        setProblem(CBXMPPProblem::Kind::None);
        updateStatus(presenceStatus());
    }
    // Runs for a failed status code too; that case leaves the status and the recorded problem as
    // they were.
    stopTimers();
    startTimers();
}

void CBXMPP::onDisconnected(int, const QString& description)
{
    CBDebugLog(QStringLiteral("XMPP: onDisconnected"));
    // No retry is scheduled on this path; the retry timer is started only by a failed attempt.
    if (m_disconnectAsked)
        setProblem(CBXMPPProblem::Kind::None);
    else
        setProblem(CBXMPPProblem::Kind::ConnectionLost, description);
    // The keep-alive keeps ticking; it does nothing while disconnected.
    m_timer->stop();
    updateStatus(2);
}

void CBXMPP::onConnectionStatus(const QString& text)
{
    CBDebugLog(QStringLiteral("XMPP: onConnectionStatus: Event: %1").arg(text));
}

void CBXMPP::onError(int, const QString& description)
{
    CBDebugLog(QStringLiteral("XMPP: onError: %1").arg(description));
}

void CBXMPP::onIQ(const QString& identifier, const QString& text)
{
    CBDebugLog(QStringLiteral("XMPP: onIQ, %1, %2").arg(identifier, text));
}

void CBXMPP::onMessageIn(const QString&, const QString& text)
{
    CBDebugLog(QStringLiteral("XMPP: onMessageIn: %1").arg(text));
    if (!text.isEmpty())
        delegate()->didReceiveMessage(this, text);
}

void CBXMPP::onPITrail(int, const QString& text)
{
    CBDebugLog(QStringLiteral("XMPP: onPITrail: %1").arg(text));
}

void CBXMPP::onPresence(const QString& user, const QString&, const QString&, int availability, const QString&)
{
    CBDebugLog(QStringLiteral("XMPP: onPresence"));
    if (availability != 0) {
        // A user announced twice is listed twice, which is why going offline uses removeAll:
        // removing one entry would leave the status at 1.
        m_buddyList.append(user);
        CBDebugLog(QStringLiteral("XMPP: User %1 Online").arg(user));
    } else if (m_buddyList.contains(user)) {
        CBDebugLog(QStringLiteral("XMPP: User %1 Offline").arg(user));
        m_buddyList.removeAll(user);
    }
    updateStatus(presenceStatus());
}

void CBXMPP::onSubscriptionRequest(const QString&)
{
    CBDebugLog(QStringLiteral("XMPP: onSubscriptionRequest"));
}

void CBXMPP::onSync()
{
    CBDebugLog(QStringLiteral("XMPP: onSync"));
    resyncBuddies();
}

void CBXMPP::onBuddyUpdate(int)
{
    resyncBuddies();
    updateStatus(presenceStatus());
}
