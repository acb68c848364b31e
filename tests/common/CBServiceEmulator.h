#pragma once

// The web-service emulator (tools/service-emulator) as a child process of the test: start() runs it
// on a port the kernel picks and points kPreferencesServiceHostOverride at it, so every service
// address the delegate builds reaches it. The log and the fault arming go through its "/_emulator/"
// control path, over a blocking socket: asking for the log never turns the test's event loop, so
// no queued callback of the code under test is delivered behind the test's back.
//
// Standard user defaults are fresh for each test; a suite that shares one emulator calls
// useAsServiceHost() in SetUp. A suite that cannot start the emulator must fail, not skip:
// ASSERT_TRUE(emulator.start()) << emulator.errorString().

#include "CBTestEventLoop.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

class QProcess;

class CBServiceEmulator
{
public:
    // The project's Python and emulator script; other paths are for testing the fixture itself.
    CBServiceEmulator();
    CBServiceEmulator(QString python, QString script);
    ~CBServiceEmulator();
    CBServiceEmulator(const CBServiceEmulator&) = delete;
    CBServiceEmulator& operator=(const CBServiceEmulator&) = delete;

    // Starts the process and waits for the port it prints; false (see errorString) when it
    // cannot. Also sets the host override.
    bool start();
    // Ends the process; the destructor does it too.
    void stop();
    bool isRunning() const;
    QString errorString() const { return m_error; }

    quint16 port() const { return m_port; }
    // "127.0.0.1:<port>", the value of the host override.
    QString hostAndPort() const;
    // "http://127.0.0.1:<port>" followed by `pathAndQuery`.
    QUrl url(const QString& pathAndQuery) const;
    // Sets kPreferencesServiceHostOverride in the standard user defaults to hostAndPort().
    void useAsServiceHost() const;

    // Every request the emulator received since the last reset, oldest first, as it logged them
    // ("endpoint", "text", "fields", "named", "parts", "fault", ...). Nothing (and errorString set)
    // when the emulator does not answer, so that "no request was sent" cannot pass by accident:
    //   const auto log = emulator.requestLog();
    //   ASSERT_TRUE(log) << emulator.errorString().toStdString();
    std::optional<QJsonArray> requestLog();
    // The logged requests for one endpoint ("search.php", "front.jpg"), oldest first; nothing when
    // the emulator does not answer.
    std::optional<QList<QJsonObject>> requestsTo(const QString& endpoint);

    // Arms a fault for an endpoint: "silence", "stall" (`bytes` of body, then silence), "close"
    // (after `bytes` of body), "http500", "404", "empty", "notbase64", "notdeflate", "notxml",
    // "huge" (64 MiB without a length), "delay" (`seconds`, then the normal reply), "hold" (kept
    // until release(), then the normal reply), "html" (an error page with status 200), and for the
    // web collection "noresponse", "iserror" and "reset" (the connection dropped). It lasts for
    // `count` requests, or until reset() when count is 0.
    bool armFault(const QString& endpoint, const QString& kind, int bytes = 2, int count = 0,
                  double seconds = 0);
    // The same for the requests whose named fields hold `when` ({"tavAlbumID": "4712"}, or on
    // "music" {"protocol": "cloudsync", "action": "getsyncchunk", "afterusn": "5"}) only; the
    // others pass untouched and do not use up the count.
    bool armFault(const QString& endpoint, const QString& kind, const QJsonObject& when, int bytes = 2, int count = 0,
                  double seconds = 0);
    // Replaces an endpoint's reply: {"fixture": "images_none.xml"} (sent encoded unless
    // "encoded" is false), {"xml": "..."} (sent encoded), {"text": ...}, {"html": ...},
    // {"json": ...}; with optional "status" and "count".
    bool armReply(const QString& endpoint, const QJsonObject& reply);
    // Releases every held request, then clears the log, the faults and the armed replies.
    bool reset();

    // A "hold" fault keeps each request it meets until the test lets it go, so a test acts while a
    // request is surely on its way, however slow the machine:
    //   ASSERT_TRUE(emulator.armFault("front.jpg", "hold"));
    //   ... ASSERT_TRUE(emulator.waitUntilHeld("front.jpg"));  act;  emulator.release("front.jpg");
    // The requests of `endpoint` held now, oldest first; nothing when the emulator does not answer.
    std::optional<QList<QJsonObject>> heldRequests(const QString& endpoint);
    // Turns the event loop until `count` requests of `endpoint` are held (the wait for their
    // arrival); false, with a test failure, when they never come. (Defined here: the support
    // library also serves programs without GoogleTest.)
    bool waitUntilHeld(const QString& endpoint, int count = 1, int patienceMilliseconds = 60000)
    {
        qsizetype held = 0;
        const bool arrived = processEventsUntil(
            [&] {
                held = heldRequests(endpoint).value_or(QList<QJsonObject>()).size();
                return held >= count;
            },
            patienceMilliseconds);
        if (!arrived)
            ADD_FAILURE() << "held " << held << " of " << count << " requests to " << endpoint.toStdString() << " ("
                          << m_error.toStdString() << ")";
        return arrived;
    }
    // Lets the held requests of `endpoint` go on to their normal replies, oldest first, at most
    // `count` of them (all when 0); how many went, or nothing when the emulator does not answer.
    std::optional<int> release(const QString& endpoint, int count = 0);

    // The web collection the emulator keeps for the comparison and the cloud sync (account, items
    // by hash with their usn, deletes, update and clear counts, the sync knobs of
    // docs/service-emulator.md): it lasts the process and reset() leaves it alone. Read back as
    // the emulator holds it; nothing (and errorString set) when the emulator does not answer.
    std::optional<QJsonObject> cloudState();
    // Replaces it by `state`, or by {"fixture": "cloud_state.json"} with any other fields put over
    // the file's; false (nothing changed) for a state the emulator cannot load.
    bool loadCloudState(const QJsonObject& state);
    // Back to the state the emulator started with (empty).
    bool resetCloudState();

private:
    // One control request over a blocking socket; false (see errorString) unless it answers 200.
    bool control(const QByteArray& method, const QString& command, const QJsonObject& body,
                 QByteArray* answer);

    QString m_python;
    QString m_script;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_error;
};

// One emulator for a whole test suite: started before the suite's first test, stopped after its
// last. A fixture derives from CBEmulatorSuite<its base>, calls useEmulator() in SetUp and reaches
// the emulator as s_emulator. A suite whose emulator cannot start fails each test with the reason.
template <class Base>
class CBEmulatorSuite : public Base
{
protected:
    static void SetUpTestSuite()
    {
        s_emulator = new CBServiceEmulator;
        s_emulator->start();
    }
    static void TearDownTestSuite()
    {
        delete s_emulator;
        s_emulator = nullptr;
    }
    // Points the services at the emulator and clears what earlier tests left there.
    void useEmulator()
    {
        ASSERT_TRUE(s_emulator->isRunning() || s_emulator->start()) << s_emulator->errorString().toStdString();
        s_emulator->useAsServiceHost();
        ASSERT_TRUE(s_emulator->reset()) << s_emulator->errorString().toStdString();
    }

    static inline CBServiceEmulator* s_emulator = nullptr;
};
