#pragma once

// A phone application on loopback for the transfer tests: it greets, reads the command line
// ("file <size> <md5> \n"), reads exactly the bytes announced, checks their MD5 and answers as
// its script says. It serves on the main thread's event loop; run the transfer (which blocks) on
// another thread with runBesidePhone.

#include "CBTestEventLoop.h"
#include "foundation/MD5.h"

#include <QByteArray>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <optional>
#include <thread>

// What the fake phone does.
enum class CBFakePhoneGreeting {
    Line,       // the greeting in one write
    TwoPackets, // its first half, and the rest once the first has gone
    None,       // says nothing, waits for a command
    ThenClose,  // greets and closes the connection
};

struct CBFakePhoneScript
{
    CBFakePhoneGreeting greeting = CBFakePhoneGreeting::Line;
    QByteArray greetingText = QByteArrayLiteral("TAV Music ready\n");
    // Written once the whole archive is in; nothing for a silent phone.
    QByteArray answer = QByteArrayLiteral("ok\n");
    // Closes the connection after answering.
    bool closeAfterAnswer = false;
};

class CBFakePhone : public QObject
{
public:
    using Greeting = CBFakePhoneGreeting;
    using Script = CBFakePhoneScript;

    CBFakePhone() : CBFakePhone(Script()) {}
    explicit CBFakePhone(Script script) : m_script(std::move(script))
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
    }

    quint16 port() const { return m_server.serverPort(); }
    bool isListening() const { return m_server.isListening(); }

    // What came in.
    QByteArray commandLine() const { return m_commandLine; }
    std::optional<qint64> announcedSize() const { return m_size; }
    QString announcedMD5() const { return m_md5; }
    QByteArray received() const { return m_received; }
    bool receivedWhole() const { return m_size && m_received.size() == *m_size; }
    bool md5Matches() const { return receivedWhole() && MD5::MD5DigestHex(m_received) == m_md5; }
    bool answered() const { return m_answered; }
    int connections() const { return m_connections; }

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            ++m_connections;
            m_socket = socket;
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this] { read(); });
            greet();
        }
    }

    void greet()
    {
        const QByteArray& text = m_script.greetingText;
        switch (m_script.greeting) {
        case Greeting::Line:
            m_socket->write(text);
            break;
        case Greeting::TwoPackets: {
            const QByteArray second = text.mid(text.size() / 2);
            auto sent = std::make_shared<QMetaObject::Connection>();
            *sent = QObject::connect(m_socket, &QTcpSocket::bytesWritten, this, [this, second, sent] {
                QObject::disconnect(*sent);
                m_socket->write(second);
            });
            m_socket->write(text.left(text.size() / 2));
            break;
        }
        case Greeting::None:
            break;
        case Greeting::ThenClose:
            m_socket->write(text);
            m_socket->disconnectFromHost();
            break;
        }
    }

    void read()
    {
        m_buffer += m_socket->readAll();
        if (!m_size) {
            const qsizetype newline = m_buffer.indexOf('\n');
            if (newline < 0)
                return;
            m_commandLine = m_buffer.left(newline + 1);
            m_buffer.remove(0, newline + 1);
            const QList<QByteArray> parts = m_commandLine.split(' ');
            if (parts.size() >= 3 && parts[0] == "file") {
                bool ok = false;
                const qint64 size = parts[1].toLongLong(&ok);
                if (ok)
                    m_size = size;
                m_md5 = QString::fromLatin1(parts[2]);
            }
            if (!m_size) {
                m_socket->write("bad command\n");
                return;
            }
        }
        const qint64 wanted = *m_size - m_received.size();
        m_received += m_buffer.left(wanted);
        m_buffer.remove(0, qMin<qint64>(wanted, m_buffer.size()));
        if (receivedWhole() && !m_answered) {
            m_answered = true;
            if (!m_script.answer.isEmpty())
                m_socket->write(m_script.answer);
            if (m_script.closeAfterAnswer)
                m_socket->disconnectFromHost();
        }
    }

    Script m_script;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_buffer, m_commandLine, m_received;
    std::optional<qint64> m_size;
    QString m_md5;
    bool m_answered = false;
    int m_connections = 0;
};

// Runs `work` on a thread of its own while the main event loop serves the phone; answers what it
// answered.
template<typename Work>
auto runBesidePhone(Work work) -> decltype(work())
{
    std::atomic<bool> done{false};
    decltype(work()) result{};
    std::thread worker([&] {
        result = work();
        done = true;
    });
    processEventsUntil([&] { return done.load(); }, 120000);
    worker.join();
    return result;
}
