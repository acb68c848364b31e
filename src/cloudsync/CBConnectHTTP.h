#pragma once

// Synchronous HTTP for worker threads: each call makes its own QNetworkAccessManager and runs a
// local event loop on the calling thread until the reply ends, the body bound is passed, or the
// hard overall time-out strikes. Never call it on the main thread while windows need to respond,
// unless the window can end the wait (CBConnectHTTPCancel).

#include "cloudsync/CBConnectIdentity.h"
#include "network/CBURLConnection.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

struct CBConnectHTTPResult
{
    QByteArray body;
    int httpStatus = 0;
    std::optional<CBURLError> error; // transport failure, time-out or body past the bound
};

// Lets a window that waits for a request on the main thread end the wait when the user closes it:
// a call given one also takes the user's input while it waits (otherwise the close would come only
// after the reply or the time-out), and cancel() aborts its transfer at once; the call then answers
// kCBURLErrorCancelled. Used on the calling thread only.
class CBConnectHTTPCancel
{
public:
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    // While a call waits: what cancel() runs to end it.
    void setAbort(std::function<void()> abort) { m_abort = std::move(abort); }

private:
    bool m_cancelled = false;
    std::function<void()> m_abort;
};

class CBConnectHTTP
{
public:
    // The overall limit of one call, on top of the request's own transfer time-out.
    static constexpr int kHardTimeoutMilliseconds = 300 * 1000;
    // Replaces the hard time-out (0: back to the constant), for tests of a server that never answers.
    static void setHardTimeoutForTesting(int milliseconds);

    // POSTs `body`; a GET when `body` is null (QByteArray()). A transfer time-out of the request
    // fails with kCBURLErrorTimedOut.
    static CBConnectHTTPResult post(QNetworkRequest request, const QByteArray& body,
                                    CBConnectHTTPCancel* cancel = nullptr);
    static CBConnectHTTPResult get(QNetworkRequest request);
    // An image from the web: http or https only, a 2xx status, within the image size bound, and
    // bytes that decode as an image; else none, with the reason in *why.
    static std::optional<QByteArray> fetchImage(const QUrl& url, QString* why);
    // The multipart "uploadcover" POST. True only for a reply of well-formed XML whose iserror is
    // missing or 0; otherwise *lastError says why: the server's message when it gave one, else
    // the transfer's error or what was wrong with the answer.
    static bool uploadCover(const CBConnectIdentity& identity, const QString& coverDocument, const QString& fileName,
                            const QString& mimeType, const QByteArray& imageBytes, QString* lastError);
};
