/*
 * Carries one archive to the phone over a blocking QTcpSocket, without an event loop.
 * connectToPhone() opens a fresh socket and takes the greeting through readReply(); uploadData()
 * then sends the command line and the blocks through writeAll() and takes the answer through
 * readReply() again. A failing helper may already have destroyed the socket, so nothing may touch
 * m_socket once one has returned false; the reason stays in m_error, which outlives the
 * connection. send() runs the whole order on a temporary object.
 */
#include "cloudsync/CBMobileTransfer.h"

#include "foundation/MD5.h"
#include "platform/CBSystemLog.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <limits>
#include <optional>

namespace {

// Waits are cut into slices so that a cancel is seen within one.
constexpr int kSliceMs = 100;

bool isSuccessAnswer(const QString& answer)
{
    return answer == QLatin1String("ok");
}

} // namespace

CBMobileTransfer::CBMobileTransfer() = default;

CBMobileTransfer::~CBMobileTransfer()
{
    disconnect();
}

QString CBMobileTransfer::commandLine(qint64 size, const QString& md5Hex)
{
    // The line feed is a list element of its own, so join() puts a space before it too: size 20000
    // and digest "abc" give "file 20000 abc \n".
    return QStringList{QStringLiteral("file"), QString::number(size), md5Hex, QStringLiteral("\n")}.join(QLatin1Char(' '));
}

bool CBMobileTransfer::fail(const QString& error)
{
    m_error = error;
    return false;
}

bool CBMobileTransfer::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

// Aborts, so bytes not yet sent are dropped instead of waited for. m_pending is cleared because
// leftovers would pass for the next connection's greeting. The error, greeting and answer texts
// stay, since callers read them after the connection is gone.
void CBMobileTransfer::disconnect()
{
    if (!m_socket)
        return;
    m_socket->abort();
    m_socket.reset();
    m_pending.clear();
    m_isUploading = false;
}

// An unset hook means no cancel. On a cancel the socket is destroyed here, so the caller has to
// return at once. m_cancelled lets send() tell a cancel from a failure, as both leave a text in
// m_error.
bool CBMobileTransfer::cancelRequested(const Hooks& hooks)
{
    if (!hooks.shouldCancel || !hooks.shouldCancel())
        return false;
    CBSystemLog(QStringLiteral("Canceling during transfer"));
    m_cancelled = true;
    disconnect();
    fail(QStringLiteral("The transfer was cancelled."));
    return true;
}

bool CBMobileTransfer::connectToPhone(const QString& host, quint16 port)
{
    disconnect();
    m_error.clear();
    m_greeting.clear();
    m_answer.clear();
    m_cancelled = false;
    m_socket = std::make_unique<QTcpSocket>();
    m_socket->connectToHost(host, port);
    if (!m_socket->waitForConnected(m_timeoutMs)) {
        // The text belongs to the socket, which disconnect() destroys, so it is copied first.
        const QString reason = m_socket->errorString();
        CBSystemLog(QStringLiteral("%1: could not get streams").arg(QLatin1String(Q_FUNC_INFO)));
        disconnect();
        return fail(QStringLiteral("Could not connect to the phone at %1 port %2: %3").arg(host).arg(port).arg(reason));
    }
    // The phone speaks first; nothing is sent before its greeting is in.
    const QString greeting = readReply();
    if (greeting.isNull()) {
        disconnect();
        return fail(QStringLiteral("The phone did not greet within %1 s.").arg(m_timeoutMs / 1000.0));
    }
    m_greeting = greeting;
    return true;
}

QString CBMobileTransfer::readReply()
{
    CBSystemLog(QStringLiteral("Trying to read reply"));
    if (!m_socket)
        return {};
    // One deadline spans the whole reply, so a phone that sends single characters cannot extend
    // it.
    const QDeadlineTimer deadline(m_timeoutMs);
    bool closed = false;
    for (;;) {
        m_pending += m_socket->readAll();
        const qsizetype newline = m_pending.indexOf('\n');
        if (newline >= 0) {
            const QByteArray line = m_pending.left(newline);
            // Bytes behind the line feed stay in m_pending for the next call.
            m_pending.remove(0, newline + 1);
            const QString text = QString::fromUtf8(line).trimmed();
            CBSystemLog(QStringLiteral("Reply read: %1").arg(text));
            return text;
        }
        if (closed || deadline.hasExpired())
            break;
        // A closed socket may still hold bytes that came in before the close. Going round once
        // more reads them before the loop gives up.
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            closed = true;
            continue;
        }
        const qint64 left = deadline.remainingTime();
        // Waits for a slice or for what is left, so 40 ms before the deadline it waits 40 ms. A
        // false return may only mean that the slice ran out, hence the look at the state.
        if (!m_socket->waitForReadyRead(int(qMin<qint64>(left, kSliceMs))) && m_socket->state() != QAbstractSocket::ConnectedState)
            closed = true;
    }
    if (m_pending.isEmpty())
        return {};
    const QString text = QString::fromUtf8(m_pending).trimmed();
    m_pending.clear();
    CBSystemLog(QStringLiteral("Reply read: %1").arg(text));
    return text;
}

bool CBMobileTransfer::writeAll(const QByteArray& bytes, const Hooks& hooks)
{
    // write() only fills Qt's buffer; the waits in the loop below push the bytes out, as no event
    // loop does it here.
    if (!m_socket || m_socket->write(bytes) != bytes.size()) {
        const QString reason = m_socket ? m_socket->errorString() : QString();
        disconnect();
        return fail(QStringLiteral("Could not send to the phone: %1").arg(reason));
    }
    // Until the bytes have left, the phone has not taken them: wait, watching for a cancel.
    QDeadlineTimer deadline(m_timeoutMs);
    while (m_socket->bytesToWrite() > 0) {
        if (cancelRequested(hooks))
            return false;
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            disconnect();
            return fail(QStringLiteral("The phone closed the connection during the transfer."));
        }
        // The deadline measures a stall, not the whole transfer: it restarts whenever some bytes
        // leave. SocketTimeoutError is just an elapsed slice and UnknownSocketError is what a
        // socket without an error reports, so neither ends the transfer by itself.
        if (m_socket->waitForBytesWritten(kSliceMs))
            deadline.setRemainingTime(m_timeoutMs);
        else if (m_socket->error() != QAbstractSocket::SocketTimeoutError && m_socket->error() != QAbstractSocket::UnknownSocketError) {
            const QString reason = m_socket->errorString();
            disconnect();
            return fail(QStringLiteral("Could not send to the phone: %1").arg(reason));
        } else if (deadline.hasExpired()) {
            disconnect();
            return fail(QStringLiteral("The phone took nothing for %1 s.").arg(m_timeoutMs / 1000.0));
        }
    }
    return true;
}

bool CBMobileTransfer::sendCommand(const QString& text)
{
    return writeAll(text.toUtf8(), {});
}

bool CBMobileTransfer::uploadData(const QString& archivePath, const Hooks& hooks)
{
    m_error.clear();
    m_answer.clear();
    m_cancelled = false;
    if (!isConnected())
        return fail(QStringLiteral("Not connected to the phone."));

    QFile file(archivePath);
    if (!file.open(QIODevice::ReadOnly)) {
        disconnect();
        return fail(QStringLiteral("Could not read the archive %1: %2").arg(archivePath, file.errorString()));
    }
    // The digest goes out in the command line, ahead of the data, so it has to be complete before
    // the first byte is sent.
    const QString md5 = MD5::MD5DigestHex(file);
    CBSystemLog(QStringLiteral("MD5 %1").arg(md5));
    const qint64 size = QFileInfo(archivePath).size();
    // The command line carries the size as a signed 32-bit number.
    if (size > std::numeric_limits<qint32>::max()) {
        disconnect();
        return fail(QStringLiteral("The archive is too large to send (%1 bytes).").arg(size));
    }
    if (cancelRequested(hooks))
        return false;
    if (!writeAll(commandLine(size, md5).toUtf8(), hooks))
        return false;

    // The digest was taken from this same open file, so without going back to the start the blocks
    // would begin wherever it left the position.
    if (!file.seek(0)) {
        disconnect();
        return fail(QStringLiteral("Could not read the archive %1: %2").arg(archivePath, file.errorString()));
    }
    // However the loop ends, the upload is over with it.
    struct UploadingScope
    {
        CBMobileTransfer* transfer;
        const Hooks& hooks;
        UploadingScope(CBMobileTransfer* t, const Hooks& h) : transfer(t), hooks(h) { set(true); }
        ~UploadingScope() { set(false); }
        void set(bool on)
        {
            transfer->m_isUploading = on;
            if (hooks.uploading)
                hooks.uploading(on);
        }
    };
    // Built in place because the destructor of a temporary would report false to the hook right at
    // the start. On an early return the destructor still reports the end.
    std::optional<UploadingScope> uploading(std::in_place, this, hooks);
    qint64 sent = 0;
    // 20000 bytes go out as 8192, 8192 and 3616, with progress 40.96, 81.92 and 100. An empty
    // archive skips the loop, so the division by size never sees 0.
    while (!file.atEnd()) {
        if (cancelRequested(hooks))
            return false;
        const QByteArray block = file.read(kBlockSize);
        // atEnd() was false just before, so an empty block is a read error and not the end of the
        // file.
        if (block.isEmpty()) {
            disconnect();
            return fail(QStringLiteral("Could not read the archive %1: %2").arg(archivePath, file.errorString()));
        }
        if (!writeAll(block, hooks))
            return false;
        sent += block.size();
        if (hooks.progress)
            hooks.progress(double(sent) / double(size) * 100.0, QStringLiteral("Sending collection"));
        CBSystemLog(QStringLiteral("Bytes written %1").arg(sent));
    }
    // Ends the uploading state before the wait for the answer, which can last up to the time-out.
    uploading.reset();

    const QString answer = readReply();
    if (answer.isNull()) {
        disconnect();
        return fail(QStringLiteral("The phone did not confirm the transfer within %1 s.").arg(m_timeoutMs / 1000.0));
    }
    m_answer = answer;
    if (!isSuccessAnswer(answer)) {
        disconnect();
        return fail(QStringLiteral("The phone did not accept the collection (it answered \"%1\").").arg(answer));
    }
    return true;
}

CBMobileTransfer::Result CBMobileTransfer::send(const QString& host, quint16 port, const QString& archivePath,
                                                const Hooks& hooks, int timeoutMs)
{
    CBMobileTransfer transfer;
    transfer.setTimeoutMs(timeoutMs);
    Result result;
    // The upload runs only after a successful connect. A successful upload leaves the connection
    // open, so it is closed below.
    result.ok = transfer.connectToPhone(host, port) && transfer.uploadData(archivePath, hooks);
    result.cancelled = transfer.m_cancelled;
    result.error = transfer.error();
    result.answer = transfer.answer();
    transfer.disconnect();
    return result;
}
