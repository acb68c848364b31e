/*
 * Runs one HTTP exchange to its end on the calling thread and hands back body, status and error as
 * one value. post, get and fetchImage go through cbConnectTransfer, where the reply races the byte
 * limit, the hard time-out and, for post, an optional cancel; the first of these to strike sets
 * the error and aborts. uploadCover builds on post: it scrambles the document, wraps it with the
 * image and turns the decoded answer into true or a reason. The one changeable state that calls
 * share is the atomic time-out override.
 */
#include "cloudsync/CBConnectHTTP.h"

#include "cloudsync/CBConnectProtocol.h"
#include "cloudsync/CBConnectReply.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBStringEncodings.h"
#include "network/CBWebImage.h"
#include "platform/CBSystemLog.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <atomic>

namespace {

// Zero or less means no override. Atomic, so it can be set while a transfer on another thread
// reads it; a transfer reads it once, when it starts its timer, so a later change does not touch a
// call already waiting.
std::atomic<int> g_connectHardTimeoutOverride{0};

int cbConnectHardTimeout()
{
    const int overridden = g_connectHardTimeoutOverride.load();
    return overridden > 0 ? overridden : CBConnectHTTP::kHardTimeoutMilliseconds;
}

// One request on the calling thread: its own manager, a local event loop, the body cut off past
// `limit`, and the whole call ended by the hard time-out whatever the server does.
CBConnectHTTPResult cbConnectTransfer(const QNetworkRequest& request, const QByteArray* postBody, qsizetype limit,
                                      CBConnectHTTPCancel* cancel = nullptr)
{
    CBConnectHTTPResult result;
    // Nothing is sent when the cancel came before the call. The flag is not cleared again, so a
    // cancelled object ends each later call that is given it right here.
    if (cancel && cancel->isCancelled()) {
        result.error = CBURLError{kCBURLErrorCancelled, QStringLiteral("The request was cancelled.")};
        return result;
    }
    QNetworkAccessManager manager;
    QEventLoop loop;
    QNetworkReply* reply = postBody ? manager.post(request, *postBody) : manager.get(request);
    std::optional<CBURLError> ownError;

    // The first reason wins. abort() makes the reply emit finished at once, so handlers can run
    // again inside this call; with ownError set beforehand, drain returns early and a later cause
    // cannot replace the first.
    const auto stop = [&](const CBURLError& error) {
        if (ownError)
            return;
        ownError = error;
        reply->abort();
    };
    const auto tooLong = [&] {
        stop({kCBURLErrorDataLengthExceedsMaximum, QStringLiteral("The reply is longer than %1 bytes.").arg(limit)});
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        // Refused before a byte of the body when the announced length is past the bound already.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limit)
            tooLong();
    });
    // Reads one byte more than there is room for, which tells a full body from one that is too
    // long. With a limit of 10 and 8 bytes held, room is 2 and up to 3 are read: two bytes are
    // simply kept, a third is dropped and ends the transfer. A body of exactly `limit` bytes
    // passes.
    const auto drain = [&] {
        if (ownError)
            return;
        const qsizetype room = limit - result.body.size();
        const QByteArray piece = reply->read(room + 1);
        result.body += piece.left(room);
        if (piece.size() > room)
            tooLong();
    };
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, drain);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer hardTimeout;
    hardTimeout.setSingleShot(true);
    QObject::connect(&hardTimeout, &QTimer::timeout, &loop,
                     [&] { stop({kCBURLErrorTimedOut, QStringLiteral("The request timed out.")}); });
    hardTimeout.start(cbConnectHardTimeout());
    if (cancel)
        cancel->setAbort([&] { stop({kCBURLErrorCancelled, QStringLiteral("The request was cancelled.")}); });
    // A reply that has finished already would never wake the loop, as its signal has gone by.
    // Without a cancel object the user's input is held back, so no click or key is handled in the
    // middle of the call.
    if (!reply->isFinished())
        loop.exec(cancel ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    hardTimeout.stop();
    // The abort function refers to this call's local variables, so it must be gone before they
    // are; otherwise a later cancel() would run it on a dead stack frame.
    if (cancel)
        cancel->setAbort({});

    // Takes the bytes that are still buffered when the loop ends. This can itself find the body
    // too long, so it has to come before ownError is looked at.
    drain();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // 0 means that no HTTP status arrived, for example when the connection failed.
    result.httpStatus = status.isValid() ? status.toInt() : 0;
    if (ownError) {
        result.error = ownError;
    } else if (CBURLConnection::isTransportFailure(reply)) {
        // Every abort of our own has set ownError: a cancel left over is the request's transfer
        // time-out, which Qt reports as "Operation canceled" though nobody cancelled.
        const bool timedOut = reply->error() == QNetworkReply::TimeoutError
                              || reply->error() == QNetworkReply::OperationCanceledError;
        result.error = timedOut ? CBURLError{kCBURLErrorTimedOut, QStringLiteral("The request timed out.")}
                                : CBURLError{kCBURLErrorNetwork, reply->errorString()};
    }
    delete reply;
    return result;
}

// The document as the system log may show it: the password digest stands for the password.
QString cbConnectLoggable(const QString& document)
{
    static const QRegularExpression password(QStringLiteral("<password>[^<]*</password>"));
    QString shown = document;
    return shown.replace(password, QStringLiteral("<password>…</password>"));
}

} // namespace

void CBConnectHTTPCancel::cancel()
{
    m_cancelled = true;
    if (m_abort)
        m_abort();
}

void CBConnectHTTP::setHardTimeoutForTesting(int milliseconds)
{
    g_connectHardTimeoutOverride = milliseconds;
}

CBConnectHTTPResult CBConnectHTTP::post(QNetworkRequest request, const QByteArray& body, CBConnectHTTPCancel* cancel)
{
    return cbConnectTransfer(request, &body, kCBURLConnectionMaximumBodySize, cancel);
}

CBConnectHTTPResult CBConnectHTTP::get(QNetworkRequest request)
{
    return cbConnectTransfer(request, nullptr, kCBURLConnectionMaximumBodySize);
}

std::optional<QByteArray> CBConnectHTTP::fetchImage(const QUrl& url, QString* why)
{
    const auto refuse = [why](const QString& reason) -> std::optional<QByteArray> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (!CBWebImage::isWebAddress(url))
        return refuse(QStringLiteral("Not a web address: %1").arg(url.toDisplayString()));
    // The smaller bound goes to the transfer itself, so a larger picture is cut off while it loads
    // rather than measured afterwards.
    const qsizetype limit = std::min<qsizetype>(CBImageStorage::kMaxImageFileSize, kCBURLConnectionMaximumBodySize);
    const CBConnectHTTPResult result = cbConnectTransfer(QNetworkRequest(url), nullptr, limit);
    if (result.error)
        return refuse(result.error->description);
    // A transfer without an error may still have brought an error page or bytes that are no image;
    // an empty refusal text means accepted.
    const QString refusal = CBWebImage::refusal(false, result.httpStatus, result.body);
    if (!refusal.isEmpty())
        return refuse(refusal);
    return result.body;
}

bool CBConnectHTTP::uploadCover(const CBConnectIdentity& identity, const QString& coverDocument,
                                const QString& fileName, const QString& mimeType, const QByteArray& imageBytes,
                                QString* lastError)
{
    // Every failure says why: the cover commands show it.
    const auto fail = [lastError](const QString& reason) {
        if (lastError)
            *lastError = reason;
        return false;
    };
    const std::optional<QString> scrambled = CBString::mangledString(coverDocument);
    if (coverDocument.isEmpty() || !scrambled)
        return fail(QStringLiteral("The cover's request could not be made."));
    const CBConnectMultipart multipart =
        CBConnectProtocol::multipartCoverBody(*scrambled, fileName, mimeType, imageBytes);
    // The request comes back without a content type for this action. The header set next must name
    // the boundary used inside the body, which is why both are taken from the same multipart
    // value.
    QNetworkRequest request = CBConnectProtocol::requestForAction(identity, QStringLiteral("uploadcover"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, multipart.contentType);
    request.setHeader(QNetworkRequest::ContentLengthHeader, QByteArray::number(multipart.body.size()));
    CBSystemLog(QStringLiteral("Headers:\n Content-Type: %1\nContent-Length: %2")
                    .arg(QString::fromLatin1(multipart.contentType))
                    .arg(multipart.body.size()));
    // Logs the readable document, not the scrambled text that is sent, with the digest masked.
    CBSystemLog(QStringLiteral("queryXML:\n %1").arg(cbConnectLoggable(coverDocument)));
    const CBConnectHTTPResult result = post(request, multipart.body);
    // After a failed transfer the bytes that did arrive are ignored: an empty body gives the
    // outcome Empty, whose case below reports the transfer's own error. A reply cut off halfway is
    // thus not parsed.
    const CBConnectReply reply = CBConnectReply::read(result.error ? QByteArray() : result.body);
    CBSystemLog(QStringLiteral("Return: %1").arg(reply.decodedText()));
    switch (reply.outcome()) {
    case CBConnectReply::Outcome::ServerError:
        return fail(reply.message().isEmpty() ? QStringLiteral("TAV Cloud refused the cover without saying why.")
                                              : reply.message());
    case CBConnectReply::Outcome::Ok:
    case CBConnectReply::Outcome::NoResponse: // well-formed, iserror missing
        return true;
    case CBConnectReply::Outcome::Empty:
        return fail(result.error && !result.error->description.isEmpty()
                        ? result.error->description
                        : QStringLiteral("TAV Cloud did not answer."));
    case CBConnectReply::Outcome::NotDecoded:
    case CBConnectReply::Outcome::NotXML:
        return fail(QStringLiteral("The answer of TAV Cloud could not be read."));
    }
    return false;
}
