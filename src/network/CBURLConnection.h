#pragma once

// One HTTP request whose whole body is handed to the delegate in one call at the end, success
// and failure alike, with optional progress and response callbacks on the way. Loading begins
// when the connection is made, on the creating thread's event loop; callbacks come on that thread.
//
// An HTTP error status (404, 500 …) is a finished body like any other: only transport failures
// (refused, closed early, host not found, cancelled by the caller's time-out) fail. A body past
// kCBURLConnectionMaximumBodySize is cut off and ends as a failure with
// kCBURLErrorDataLengthExceedsMaximum, so a hostile or broken server cannot fill memory.

#include "platform/CBObject.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <memory>
#include <optional>

class CBURLConnection;
class QNetworkAccessManager;
class QNetworkReply;

inline constexpr qsizetype kCBURLConnectionMaximumBodySize = 16 * 1024 * 1024;

// Error codes of the URL loading that callers tell apart; any other transport failure has
// kCBURLErrorNetwork. Time-outs are the caller's own (CBSearch runs its own timer).
inline constexpr int kCBURLErrorCancelled = -999;
inline constexpr int kCBURLErrorTimedOut = -1001;
inline constexpr int kCBURLErrorNetwork = -1004;
inline constexpr int kCBURLErrorDataLengthExceedsMaximum = -1103;

struct CBURLError
{
    int code = 0;
    QString description;
};

class CBURLConnectionDelegate
{
public:
    virtual ~CBURLConnectionDelegate() = default;
    // The request is over. `error` is null on success; on failure `data` holds what arrived first.
    virtual void connectionDidFinishLoadingData(CBURLConnection* connection, const QByteArray& data,
                                                const CBURLError* error) = 0;
    // After each piece of the body when the response announced its length (0 to 1).
    virtual void connectionDidUpdateProgress(CBURLConnection*, float) {}
    // For each response (status line and headers).
    virtual void connectionDidReceiveResponse(CBURLConnection*, int /*httpStatus*/) {}
};

class CBURLConnection : public CBObject
{
    CB_OBJECT(CBURLConnection)

public:
    // Loading begins at once through `manager` (the creating thread's shared manager when null).
    // The delegate is not owned and must outlive the load or stop() it first.
    // With `postBody` the request is a POST of those bytes, else a GET.
    CBURLConnection(const QNetworkRequest& request, CBURLConnectionDelegate* delegate,
                    QNetworkAccessManager* manager = nullptr, const std::optional<QByteArray>& postBody = std::nullopt);
    ~CBURLConnection() override;

    static std::unique_ptr<CBURLConnection> connectionWithRequest(const QNetworkRequest& request,
                                                                  CBURLConnectionDelegate* delegate,
                                                                  QNetworkAccessManager* manager = nullptr);
    static std::unique_ptr<CBURLConnection> connectionWithPost(const QNetworkRequest& request, const QByteArray& body,
                                                               CBURLConnectionDelegate* delegate,
                                                               QNetworkAccessManager* manager = nullptr);

    // Loading has begun already; kept for the callers that start explicitly.
    void start();
    // Cancels the request; no callback follows.
    void stop();
    // Ends the request as a failure with `error` and the body so far (the caller's time-out).
    void failWithError(const CBURLError& error);

    // Whether a finished reply failed in transport (refused, closed, time-out, TLS ...): an HTTP
    // status the server answered is a finished body, not a failure.
    static bool isTransportFailure(const QNetworkReply* reply);

    bool isLoading() const { return m_reply != nullptr; }
    // The platform request loading the body; null once it has ended or was stopped.
    QNetworkReply* getConnection() const { return m_reply; }
    const QByteArray& responseData() const { return m_responseData; }
    const QNetworkRequest& request() const { return m_request; }
    int httpStatus() const { return m_httpStatus; }
    CBURLConnectionDelegate* delegate() const { return m_delegate; }
    void setDelegate(CBURLConnectionDelegate* delegate) { m_delegate = delegate; }

private:
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void onUploadProgress(qint64 bytesWritten);
    void finish(const CBURLError* error);
    void detachReply();

    QNetworkRequest m_request;
    CBURLConnectionDelegate* m_delegate = nullptr;
    QNetworkReply* m_reply = nullptr;
    QByteArray m_responseData;
    qint64 m_expectedLength = -1;
    int m_httpStatus = 0;
};
