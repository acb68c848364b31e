#pragma once

// The phone scanner link: logs in to the scanner's XMPP server as the phone's buddy
// ("<ID>-buddy", the ID as password), follows whether the phone is online and posts each code it
// sends. Status numbers are those of CBScannerServices::currentStatus.
//
// The client lives on a thread of the link's own: every client call, the 1.0 s event pump, the
// 60 s keep-alive and the connection attempts (the first one included, so that an unreachable
// server never holds up the main thread) run there. "kPelloScannerChangeStatus" (the status as
// an int) and "kPelloScannerMessage" (the code) are posted on the main thread.

#include "scanners/CBXMPPClient.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class QThread;
class QTimer;
class QObject;

class CBXMPP;

class CBXMPPDelegate
{
public:
    virtual ~CBXMPPDelegate() = default;
    virtual void statusDidChange(CBXMPP* link, int status) = 0;
    virtual void didReceiveMessage(CBXMPP* link, const QString& message) = 0;
};

struct CBXMPPConfiguration
{
    QString host = QStringLiteral("pello.stashworks.example");
    int port = 5222;
    double pumpInterval = 1.0;
    double keepAliveInterval = 60.0;
    double retryInterval = 5.0;
};

// Why the link is not connected, for the window to say: what the last attempt or the last
// connection ended with.
struct CBXMPPProblem
{
    enum class Kind {
        None,          // connected, never tried, or disconnected at the user's request
        AttemptFailed, // the server could not be reached or did not answer; the link tries again
        Rejected,      // the server refused the ID; no more attempts
        ConnectionLost // the server ended a connection
    };
    Kind kind = Kind::None;
    QString reason; // the client's words ("Connection refused", "Server not found", ...)
};

class CBXMPP : public CBXMPPDelegate, private CBXMPPClientEvents
{
public:
    // The process's link, on a gloox client and the default configuration; made on first use.
    static CBXMPP* sharedCBXMPP();
    // The process's link when something has made it, else null (asking makes nothing).
    static CBXMPP* existingSharedCBXMPP();
    // The server the process's link will use; counts only before its first sharedCBXMPP call.
    static void setSharedConfiguration(const CBXMPPConfiguration& configuration);

    // A link of its own (tests): `client` is used on the link's thread only.
    CBXMPP(std::unique_ptr<CBXMPPClient> client, const CBXMPPConfiguration& configuration,
           std::function<QString()> readID = {});
    ~CBXMPP() override;
    CBXMPP(const CBXMPP&) = delete;
    CBXMPP& operator=(const CBXMPP&) = delete;

    // One attempt, on the link's thread; answers at once.
    void connectXMPP();
    // Debug line "Trying to reconnect", then an attempt unless connected.
    void connectXMPPInBackground();
    void disconnect();
    // Hands the client a configuration entry ("CodePage=4") on the link's thread.
    void setClientConfiguration(const QString& entry);

    int currentStatus() const { return m_lastStatus.load(); }
    // Stored before the status it explains is announced; any thread.
    CBXMPPProblem lastProblem() const;
    const CBXMPPConfiguration& configuration() const { return m_configuration; }
    // The delegate the status and messages go to; null restores the link itself.
    void setDelegate(CBXMPPDelegate* delegate);
    CBXMPPDelegate* delegate() const;

    // CBXMPPDelegate: the notifications, on the main thread.
    void statusDidChange(CBXMPP* link, int status) override;
    void didReceiveMessage(CBXMPP* link, const QString& message) override;

    // Runs `work` on the link's thread and waits for it (tests look at the link's state there).
    void performOnLinkThread(std::function<void()> work);
    // Read on the link's thread only.
    QStringList buddyList() const { return m_buddyList; }
    bool timersRunning() const;
    bool keepAliveRunning() const;
    bool retryScheduled() const;
    CBXMPPClient* client() const { return m_client.get(); }

    // The steps of the link, on the link's thread (tests call them through performOnLinkThread).
    void attemptConnection();
    void refreshEvents();
    void keepAlivePing();
    void updateStatus(int status);

private:
    void startTimers();
    void stopTimers();
    void scheduleRetry();
    void postStatusDirectly(int status);
    void resyncBuddies();
    int presenceStatus() const;
    void setProblem(CBXMPPProblem::Kind kind, const QString& reason = {});

    void onConnected(int statusCode, const QString& description) override;
    void onDisconnected(int statusCode, const QString& description) override;
    void onConnectionStatus(const QString& text) override;
    void onError(int errorCode, const QString& description) override;
    void onIQ(const QString& identifier, const QString& text) override;
    void onMessageIn(const QString& from, const QString& text) override;
    void onPITrail(int direction, const QString& text) override;
    void onPresence(const QString& user, const QString& domain, const QString& resource, int availability,
                    const QString& statusText) override;
    void onSubscriptionRequest(const QString& from) override;
    void onSync() override;
    void onBuddyUpdate(int index) override;

    std::unique_ptr<CBXMPPClient> m_client;
    CBXMPPConfiguration m_configuration;
    std::function<QString()> m_readID;
    QThread* m_thread = nullptr;
    QObject* m_threadObject = nullptr; // lives on m_thread: owns the timers
    QTimer* m_timer = nullptr;
    QTimer* m_keepAliveTimer = nullptr;
    QTimer* m_retryTimer = nullptr;
    QStringList m_buddyList;
    std::atomic<int> m_lastStatus{0};
    bool m_closing = false; // the link is going: its own disconnection is told to nobody
    bool m_disconnectAsked = false; // the coming disconnection is the user's own
    mutable QMutex m_problemLock;
    CBXMPPProblem m_problem;
    std::atomic<CBXMPPDelegate*> m_delegate{nullptr};
};
