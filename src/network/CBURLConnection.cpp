/*
 * Runs one network request and tells a delegate about the response, the progress and the end. The
 * request is sent by the constructor; start() only logs. The reply's signals lead to the handlers
 * here, which gather the body in m_responseData up to a fixed cap. A set m_reply means the load is
 * still running: each way of ending it goes through detachReply(), which clears it, and finish()
 * then reports the result, except after stop() or destruction, which report nothing.
 */
#include "network/CBURLConnection.h"

#include "foundation/CBDebugger.h"
#include "platform/CBMainThread.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

CB_REGISTER_CLASS(CBURLConnection, CBObject) {}

namespace {

// The main thread's manager, made on first use and destroyed with the application.
QNetworkAccessManager* mainThreadManager()
{
    // The QPointer turns null when the application destroys the manager, so a later call makes a
    // new one and does not return a dangling pointer.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return manager;
}

} // namespace

// An HTTP status answered by the server is a finished body; only these end in a failure.
bool CBURLConnection::isTransportFailure(const QNetworkReply* reply)
{
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::NoError)
        return false;
    // A 404 comes with a status and an error code of 200 or more, so it is no failure and its body
    // is delivered. A connection that breaks after a 200 status has a code below 200 and does
    // fail.
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // Below 200 the errors are of the connection or proxy: refused, closed, time-out, TLS …
    return !answered || int(error) < 200;
}

CBURLConnection::CBURLConnection(const QNetworkRequest& request, CBURLConnectionDelegate* delegate,
                                 QNetworkAccessManager* manager, const std::optional<QByteArray>& postBody)
    : m_request(request), m_delegate(delegate)
{
    std::unique_ptr<QNetworkAccessManager> own;
    if (!manager) {
        // A network manager may be used only in the thread it belongs to, so the shared one serves
        // the main thread alone.
        if (CBIsMainThread()) {
            manager = mainThreadManager();
        } else {
            // Off the main thread without a manager of the caller's: one for this request,
            // deleted with its reply.
            own = std::make_unique<QNetworkAccessManager>();
            manager = own.get();
        }
    }
    // Whether a body was given decides the method, not its length: an empty one still makes a
    // POST.
    m_reply = postBody ? manager->post(m_request, *postBody) : manager->get(m_request);
    if (own)
        own.release()->setParent(m_reply);
    // The reply is both sender and context of these connections, which lets detachReply() cut them
    // all with one call. The lambdas hold a bare `this`, so the reply must be detached before the
    // connection goes away.
    QObject::connect(m_reply, &QNetworkReply::metaDataChanged, m_reply, [this] { onMetaData(); });
    QObject::connect(m_reply, &QNetworkReply::readyRead, m_reply, [this] { onReadyRead(); });
    QObject::connect(m_reply, &QNetworkReply::finished, m_reply, [this] { onFinished(); });
    QObject::connect(m_reply, &QNetworkReply::uploadProgress, m_reply,
                     [this](qint64 sent, qint64) { onUploadProgress(sent); });
}

std::unique_ptr<CBURLConnection> CBURLConnection::connectionWithPost(const QNetworkRequest& request,
                                                                     const QByteArray& body,
                                                                     CBURLConnectionDelegate* delegate,
                                                                     QNetworkAccessManager* manager)
{
    return std::make_unique<CBURLConnection>(request, delegate, manager, body);
}

CBURLConnection::~CBURLConnection()
{
    CBDebugLog(QStringLiteral("dealloc CBURLConnection"));
    // Cleared first, so that nothing can reach the delegate while the reply is being torn down.
    m_delegate = nullptr;
    detachReply();
}

std::unique_ptr<CBURLConnection> CBURLConnection::connectionWithRequest(const QNetworkRequest& request,
                                                                        CBURLConnectionDelegate* delegate,
                                                                        QNetworkAccessManager* manager)
{
    CBDebugLog(QStringLiteral("new connection CBURLConnection"));
    return std::make_unique<CBURLConnection>(request, delegate, manager);
}

void CBURLConnection::start()
{
    CBDebugLog(QStringLiteral("start CBURLConnection"));
}

void CBURLConnection::stop()
{
    CBDebugLog(QStringLiteral("stop CBURLConnection"));
    // The delegate is not told: a stopped load ends without a finish callback.
    detachReply();
}

void CBURLConnection::failWithError(const CBURLError& error)
{
    // A load that has ended or been stopped cannot fail any more, which keeps the delegate from
    // hearing of a second end.
    if (!m_reply)
        return;
    detachReply();
    finish(&error);
}

void CBURLConnection::detachReply()
{
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    // Cleared and disconnected before abort(), because abort() emits finished() at once and would
    // otherwise run onFinished() in the middle of this method.
    m_reply = nullptr;
    QObject::disconnect(reply, nullptr, reply, nullptr);
    reply->abort();
    // Deleted later, not here, since this often runs inside a signal of the same reply.
    reply->deleteLater();
}

void CBURLConnection::onMetaData()
{
    CBDebugLog(QStringLiteral("receive response"));
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // 0 stands for a reply without an HTTP status.
    m_httpStatus = status.isValid() ? status.toInt() : 0;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    // -1 means the server named no length; onReadyRead() then reports no progress.
    m_expectedLength = length.isValid() ? length.toLongLong() : -1;
    if (m_delegate)
        m_delegate->connectionDidReceiveResponse(this, m_httpStatus);
}

void CBURLConnection::onReadyRead()
{
    if (!m_reply)
        return;
    CBDebugLog(QStringLiteral("receive data"));
    const qsizetype room = kCBURLConnectionMaximumBodySize - m_responseData.size();
    // One byte more than fits is asked for, so a body of exactly the cap passes and only a longer
    // one is cut off. With no room left, one byte is still read to notice the excess.
    const QByteArray piece = m_reply->read(room + 1);
    if (piece.size() > room) {
        m_responseData.append(piece.left(room));
        CBDebugLog(QStringLiteral("reply cut off: its body passes the cap of %1 bytes (16 MiB)")
                       .arg(kCBURLConnectionMaximumBodySize));
        failWithError({kCBURLErrorDataLengthExceedsMaximum,
                       QStringLiteral("The reply is longer than 16 MiB")});
        return;
    }
    m_responseData.append(piece);
    // Testing for a length above zero also keeps the division valid.
    if (m_expectedLength > 0 && m_delegate)
        m_delegate->connectionDidUpdateProgress(this, float(m_responseData.size()) / float(m_expectedLength));
}

void CBURLConnection::onFinished()
{
    if (!m_reply)
        return;
    // Takes what is still unread before the outcome is judged, so the last bytes are part of the
    // delivered body.
    onReadyRead();
    if (!m_reply)
        return; // cut off at the cap
    QNetworkReply* reply = m_reply;
    if (isTransportFailure(reply)) {
        CBDebugLog(QStringLiteral("fail with error"));
        // The error text is copied while the reply is still held, since detachReply() lets go of
        // it.
        const CBURLError error{kCBURLErrorNetwork, reply->errorString()};
        detachReply();
        finish(&error);
        return;
    }
    CBDebugLog(QStringLiteral("finish"));
    detachReply();
    finish(nullptr);
}

// Upload progress is only logged; the delegate does not hear of it.
void CBURLConnection::onUploadProgress(qint64 bytesWritten)
{
    CBDebugLog(QStringLiteral("sending data %1").arg(bytesWritten));
}

// The last thing a load does: the delegate may delete the connection from its callback.
void CBURLConnection::finish(const CBURLError* error)
{
    if (CBURLConnectionDelegate* delegate = m_delegate) {
        // A local copy, because the member would vanish under the delegate if it deleted the
        // connection during the call. The error is the caller's object, valid only until the
        // callback returns; null means success.
        const QByteArray data = m_responseData;
        delegate->connectionDidFinishLoadingData(this, data, error);
    }
}
