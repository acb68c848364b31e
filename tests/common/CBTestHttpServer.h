#pragma once

// A web server on the loopback address for tests of the program's network services: it answers
// scripted replies by path and records every request it was sent. It runs in the test's own event
// loop (no thread): the test processes events while its client waits.
//
// HTTP/1.1 with persistent connections (several requests in turn on one connection, closed when
// the client asks); request bodies must come with Content-Length (a chunked body is answered 501).
// A client that goes away early, mid-request or before a delayed reply, is dropped quietly.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <utility>

class QTcpServer;
class QTcpSocket;

class CBTestHttpServer
{
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    struct Reply
    {
        int status = 200;
        // Content-Length and Connection are added.
        Headers headers;
        QByteArray body;
        // The reply waits that long after the request has come (a slow service).
        int delayMilliseconds = 0;
    };

    struct Request
    {
        QByteArray method;
        // As sent: the path with its query ("/lookup?q=abbey%20road").
        QByteArray target;
        Headers headers;
        QByteArray body;
        // Which connection it came on, counted from 1 in the order they were accepted.
        int connection = 0;

        QByteArray path() const;
        // The first header of that name (names compared without case); empty when absent.
        QByteArray header(const QByteArray& name) const;
    };

    // Listens on 127.0.0.1, on a port the system picks.
    CBTestHttpServer();
    ~CBTestHttpServer();
    CBTestHttpServer(const CBTestHttpServer&) = delete;
    CBTestHttpServer& operator=(const CBTestHttpServer&) = delete;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by `pathAndQuery`.
    QUrl url(const QString& pathAndQuery) const;

    // The reply to every request for `path` (the target without its query); a path with no reply
    // is answered 404.
    void setReply(const QByteArray& path, const Reply& reply);

    // Every complete request received, in order.
    const QList<Request>& requests() const { return m_requests; }
    int connectionsAccepted() const { return m_connectionsAccepted; }
    int openConnections() const;

private:
    struct Connection;
    void accept();
    void readFrom(const std::shared_ptr<Connection>& connection);
    void answer(const std::shared_ptr<Connection>& connection, const Request& request);

    std::unique_ptr<QTcpServer> m_server;
    QHash<QByteArray, Reply> m_replies;
    QList<Request> m_requests;
    QList<std::shared_ptr<Connection>> m_connections;
    int m_connectionsAccepted = 0;
};
