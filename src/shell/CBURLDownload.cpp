#include "shell/CBURLDownload.h"

#include "platform/CBWholeFile.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// What a download may bring, as the lookup's connections: a cover is far smaller, and a server
// that sends without end must not fill memory.
constexpr qint64 kMaximumBodySize = 16 * 1024 * 1024;

// One manager for the program's downloads; it goes with the application object.
QNetworkAccessManager& manager()
{
    static QNetworkAccessManager* shared = new QNetworkAccessManager(QCoreApplication::instance());
    return *shared;
}

} // namespace

CBURLDownload::CBURLDownload(const QUrl& url, int timeoutMilliseconds, CBURLDownloadDelegate* delegate)
    : m_url(url), m_timeout(timeoutMilliseconds), m_delegate(delegate)
{
}

CBURLDownload::~CBURLDownload()
{
    cancel();
}

void CBURLDownload::start()
{
    cancel();
    QNetworkRequest request(m_url);
    if (m_timeout > 0)
        request.setTransferTimeout(m_timeout);
    m_reply = manager().get(request);
    QObject::connect(m_reply, &QNetworkReply::downloadProgress, m_reply, [this](qint64 received, qint64) {
        if (received > kMaximumBodySize)
            tooLarge();
    });
    QObject::connect(m_reply, &QNetworkReply::finished, m_reply, [this] { finished(); });
}

void CBURLDownload::tooLarge()
{
    cancel();
    if (m_delegate)
        m_delegate->downloadDidFail(this, QStringLiteral("The download is larger than 16 MiB"));
}

void CBURLDownload::cancel()
{
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->disconnect();
    reply->abort();
    reply->deleteLater();
}

void CBURLDownload::finished()
{
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    if (!m_delegate)
        return;
    if (reply->error() != QNetworkReply::NoError) {
        m_delegate->downloadDidFail(this, reply->errorString());
        return;
    }
    const QByteArray body = reply->read(kMaximumBodySize + 1);
    if (body.size() > kMaximumBodySize) {
        m_delegate->downloadDidFail(this, QStringLiteral("The download is larger than 16 MiB"));
        return;
    }
    QString suggested = m_url.fileName();
    if (suggested.isEmpty())
        suggested = QStringLiteral("download");
    m_destination = m_delegate->downloadDestination(this, suggested);
    if (m_destination.isEmpty()) {
        m_delegate->downloadDidFail(this, QStringLiteral("The download has no destination"));
        return;
    }
    // Written whole or not at all: a half-written cover must never stand in the file's place.
    QString error;
    if (!CBWholeFile::write(m_destination, body, &error)) {
        m_destination.clear();
        m_delegate->downloadDidFail(this, error);
        return;
    }
    m_delegate->downloadDidFinish(this);
}
