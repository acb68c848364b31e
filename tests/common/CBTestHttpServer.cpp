/*
 * Serves HTTP from Qt socket signals, without blocking calls. Accepting a client ties its socket
 * to a Connection; arriving bytes gather there until readFrom() can cut off a whole request,
 * record it and hand it to answer(), which looks the reply up by path. A delayed reply halts that
 * loop through the replying flag, and its timer starts the loop again. The list of connections
 * holds the lasting shared pointers and the callbacks only weak ones, so dropping an entry turns
 * its late callbacks into no-ops.
 */
#include "CBTestHttpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Larger request heads are refused: a client that sends no blank line would fill memory.
constexpr qsizetype kLongestHead = 64 * 1024;

// A status not listed still gets a phrase: 418 goes out as "HTTP/1.1 418 Status".
QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QByteArray headerIn(const CBTestHttpServer::Headers& headers, const QByteArray& name)
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

} // namespace

struct CBTestHttpServer::Connection
{
    QTcpSocket* socket = nullptr;
    int number = 0;
    // Bytes not yet used up. They start at the first byte of a request, since readFrom() removes
    // each request whole.
    QByteArray received;
    // A delayed reply is on its way: the next request waits for it.
    bool replying = false;
    // The last reply closes the connection.
    bool closing = false;
};

QByteArray CBTestHttpServer::Request::path() const
{
    const qsizetype query = target.indexOf('?');
    // "/lookup?q=a" has its '?' at 7 and gives "/lookup". Nothing is percent-decoded, so
    // setReply() needs the path spelled as the client sends it.
    return query < 0 ? target : target.left(query);
}

QByteArray CBTestHttpServer::Request::header(const QByteArray& name) const
{
    return headerIn(headers, name);
}

CBTestHttpServer::CBTestHttpServer() : m_server(std::make_unique<QTcpServer>())
{
    QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), [this] { accept(); });
    // A failure to listen is not reported here; isListening() tells.
    m_server->listen(QHostAddress::LocalHost, 0);
}

CBTestHttpServer::~CBTestHttpServer()
{
    // The sockets go with the server; the connections made with the server as context go first.
    m_connections.clear();
    m_server.reset();
}

bool CBTestHttpServer::isListening() const
{
    return m_server->isListening();
}

quint16 CBTestHttpServer::port() const
{
    return m_server->serverPort();
}

QUrl CBTestHttpServer::url(const QString& pathAndQuery) const
{
    // The path goes in last, so a "%20" in it is not taken for a place marker.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery));
}

void CBTestHttpServer::setReply(const QByteArray& path, const Reply& reply)
{
    m_replies.insert(path, reply);
}

int CBTestHttpServer::openConnections() const
{
    return int(m_connections.size());
}

void CBTestHttpServer::accept()
{
    // One signal may find several clients waiting, so take them all.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connection->number = ++m_connectionsAccepted;
        m_connections.append(connection);
        const std::weak_ptr<Connection> weak = connection;
        QObject::connect(socket, &QTcpSocket::readyRead, m_server.get(), [this, weak] {
            if (const auto alive = weak.lock())
                readFrom(alive);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, m_server.get(), [this, weak] {
            if (const auto gone = weak.lock()) {
                // The socket is still emitting this signal, so it must not be deleted on the spot.
                gone->socket->deleteLater();
                m_connections.removeOne(gone);
            }
        });
    }
}

void CBTestHttpServer::readFrom(const std::shared_ptr<Connection>& connection)
{
    QTcpSocket* socket = connection->socket;
    connection->received += socket->readAll();
    // A refused request is not recorded. Setting closing keeps the loop from reading on, and
    // disconnectFromHost() sends what is already written before it closes.
    auto refuse = [&](int status) {
        socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonFor(status)
                      + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        connection->closing = true;
        socket->disconnectFromHost();
    };
    // One request at a time, in the order they came; nothing more once the connection closes.
    while (!connection->replying && !connection->closing) {
        QByteArray& received = connection->received;
        const qsizetype headEnd = received.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            // Measured only while the blank line is missing: 65536 bytes still wait, 65537 are
            // refused.
            if (received.size() > kLongestHead)
                refuse(431);
            return;
        }
        const QList<QByteArray> lines = received.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        const QByteArray version = requestLine.value(2);
        if (requestLine.size() != 3 || !version.startsWith("HTTP/1.")) {
            refuse(400);
            return;
        }
        Request request;
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        request.connection = connection->number;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Only the first colon splits, so "Host: localhost:80" keeps "localhost:80" as its
            // value. Lines without a name are skipped.
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
        // Without a declared length the loop could not tell where this body ends and the next
        // request begins.
        if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
            refuse(501);
            return;
        }
        qsizetype length = 0;
        // An absent and an empty header look alike here; both mean no body.
        if (const QByteArray declared = request.header("Content-Length"); !declared.isEmpty()) {
            bool ok = false;
            length = declared.toLongLong(&ok);
            if (!ok || length < 0) {
                refuse(400);
                return;
            }
        }
        const qsizetype bodyStart = headEnd + 4;
        // The body is not all here. The buffer stays untouched, so the next bytes lead to a fresh
        // parse from the head: with headEnd 50 and length 10, it takes 64 bytes to go on.
        if (received.size() < bodyStart + length)
            return;
        request.body = received.mid(bodyStart, length);
        // What remains may already be the next request, which the loop takes up after this one.
        received.remove(0, bodyStart + length);
        m_requests.append(request);
        // HTTP/1.1 keeps the connection unless told otherwise; 1.0 closes it unless asked not to.
        const QByteArray asked = request.header("Connection").toLower();
        // Must be set before answer(), which reads it for the Connection header and for whether to
        // disconnect.
        connection->closing = version == "HTTP/1.0" ? asked != "keep-alive" : asked == "close";
        answer(connection, request);
    }
}

void CBTestHttpServer::answer(const std::shared_ptr<Connection>& connection, const Request& request)
{
    static const Reply notFound{404, {{"Content-Type", "text/plain"}}, "Not Found", 0};
    const auto found = m_replies.constFind(request.path());
    const Reply& reply = found != m_replies.constEnd() ? *found : notFound;

    const bool close = connection->closing;
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonFor(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        bytes += name + ": " + value + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    bytes += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    bytes += reply.body;

    // Holds a copy of the bytes, not the reply: setReply() may replace the entry before a delayed
    // reply is sent.
    auto send = [bytes, close](QTcpSocket* socket) {
        socket->write(bytes);
        if (close)
            socket->disconnectFromHost();
    };
    if (reply.delayMilliseconds <= 0) {
        send(connection->socket);
        return;
    }
    // Requests that arrive meanwhile only gather in the buffer, so replies keep the order of their
    // requests.
    connection->replying = true;
    // With the socket as context: a client that went away takes the pending reply with it.
    const std::weak_ptr<Connection> weak = connection;
    QTimer::singleShot(reply.delayMilliseconds, connection->socket, [this, weak, send] {
        const auto alive = weak.lock();
        if (!alive)
            return;
        // Cleared before readFrom(), whose loop would otherwise not start.
        alive->replying = false;
        send(alive->socket);
        // Requests already buffered bring no new readyRead, so the loop has to be started by hand.
        readFrom(alive);
    });
}
