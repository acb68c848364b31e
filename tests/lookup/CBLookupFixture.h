#pragma once

// What the lookup suites share: the music application delegate with the service host pointed at
// a loopback server, scripted alerts, a recorded URL opener, a recording search delegate, a
// server that answers raw bytes (for the replies a well-behaved server never sends) and the
// decoding of a sent query by hand.

#include "CBTestEventLoop.h"
#include "CBTestHttpServer.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBStringEncodings.h"
#include "lookup/CBSearch.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBMusicApplicationDelegate.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <gtest/gtest.h>

// Hears a search: the calls, in order, with the return codes of the ends.
class CBSearchRecorder : public CBObject, public CBSearchDelegate
{
public:
    void searchDidStartSearching(const QVariantMap& info) override
    {
        ++starts;
        descriptions.append(info.value(QStringLiteral("description")).toString());
    }
    void searchDidFinish(const QVariantMap& info) override
    {
        codes.append(info.value(QStringLiteral("returnCode")).toInt());
    }
    void searchDidUpdate(const QVariantMap& info) override
    {
        progress.append(info.value(QStringLiteral("progress")).toDouble());
    }

    int starts = 0;
    QStringList descriptions;
    QList<int> codes;
    QList<double> progress;
};

// Answers every request with the same raw bytes (status line and headers included), then closes
// the connection or leaves it open and silent.
class CBRawReplyServer
{
public:
    explicit CBRawReplyServer(QByteArray reply, bool close) : m_reply(std::move(reply)), m_close(close)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                auto* received = new QByteArray;
                QObject::connect(socket, &QObject::destroyed, [received] { delete received; });
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                    received->append(socket->readAll());
                    if (!received->contains("\r\n\r\n") || socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    ++requests;
                    socket->write(m_reply);
                    if (m_close)
                        socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    int requests = 0;

private:
    QTcpServer m_server;
    QByteArray m_reply;
    bool m_close;
};

// A whole HTTP/1.1 reply with its length.
inline QByteArray CBHttpReply(int status, const QByteArray& body, const QByteArray& type = "text/plain")
{
    return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: " + type
           + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The reply form of a text: Base64 of its raw deflate.
inline QByteArray CBReplyBody(const QString& text)
{
    return CBString::zippedString(text).value_or(QString()).toUtf8();
}

// The query text a request sent, unscrambled by hand: the text after "q=", its last 6
// characters put first, Base64 decoded, the 10 prefix bytes dropped, inflated.
inline QString CBSentQueryText(const QByteArray& target)
{
    const qsizetype at = target.indexOf("?q=");
    if (at < 0)
        return QStringLiteral("(no q=)");
    const QByteArray scrambled = target.mid(at + 3);
    if (scrambled.size() < 6)
        return QStringLiteral("(short q=)");
    const QByteArray rotated = scrambled.right(6) + scrambled.left(scrambled.size() - 6);
    const QByteArray raw = QByteArray::fromBase64(rotated, QByteArray::AbortOnBase64DecodingErrors);
    const std::optional<QByteArray> text = CBString::uncompress2(raw.mid(10));
    return text ? QString::fromUtf8(*text) : QStringLiteral("(does not inflate)");
}

class CBLookupFixture : public ::testing::Test
{
protected:
    // Runs the search and waits for its end; the return code, or -1 when none came.
    static int run(CBSearch& search, CBSearchRecorder& recorder)
    {
        search.setDelegate(&recorder);
        const qsizetype before = recorder.codes.size();
        search.startSearching();
        if (!processEventsUntil([&] { return recorder.codes.size() > before; }))
            return -1;
        return recorder.codes.last();
    }

    void SetUp() override
    {
        previousDelegate = CBApplication::sharedApplication()->delegate();
        CBApplication::sharedApplication()->setDelegate(&delegate);
        delegate.setURLOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        CBModalRunner::shared().setScripted(true);
        pointServicesAt(server.port());
    }
    void TearDown() override
    {
        CBSearch::setTimeOutMillisecondsForTesting(0);
        CBModalRunner::shared().setScripted(false);
        delegate.setURLOpener({});
        CBApplication::sharedApplication()->setDelegate(previousDelegate);
    }

    static void pointServicesAt(quint16 port)
    {
        CBUserDefaults::standardUserDefaults().setObject(QStringLiteral("127.0.0.1:%1").arg(port),
                                                         kPreferencesServiceHostOverride);
    }

    CBTestHttpServer server;
    CBMusicApplicationDelegate delegate;
    CBApplicationDelegate* previousDelegate = nullptr;
    QList<QUrl> opened;
};
