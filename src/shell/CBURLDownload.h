#pragma once

// A download of one address into a file, carrying a dictionary for its receiver: what to do with
// the file once it is there (which cover it is, for which result). The delegate chooses the file
// from a suggested name and hears the end; it may destroy the download in any of its calls.

#include <QString>
#include <QUrl>
#include <QVariantMap>

class CBURLDownload;
class QNetworkReply;

class CBURLDownloadDelegate
{
public:
    virtual ~CBURLDownloadDelegate() = default;
    // The file to write (replaced when it exists); empty refuses the download, which then fails.
    virtual QString downloadDestination(CBURLDownload* download, const QString& suggestedFilename) = 0;
    virtual void downloadDidFinish(CBURLDownload* download) = 0;
    virtual void downloadDidFail(CBURLDownload* download, const QString& error) = 0;
};

class CBURLDownload
{
public:
    // A time-out of 0 waits as long as the network does.
    CBURLDownload(const QUrl& url, int timeoutMilliseconds, CBURLDownloadDelegate* delegate);
    ~CBURLDownload();
    CBURLDownload(const CBURLDownload&) = delete;
    CBURLDownload& operator=(const CBURLDownload&) = delete;

    QVariantMap& metaData() { return m_metaData; }
    const QVariantMap& metaData() const { return m_metaData; }
    void setMetaData(const QVariantMap& metaData) { m_metaData = metaData; }

    const QUrl& url() const { return m_url; }
    // The file written; empty until the delegate chose it.
    const QString& destination() const { return m_destination; }

    // Starts the transfer; the delegate hears the end from the event loop.
    void start();
    // Stops the transfer; the delegate hears nothing more.
    void cancel();

private:
    void finished();
    // Past the size cap: the transfer stops and the delegate hears the failure.
    void tooLarge();

    QUrl m_url;
    int m_timeout;
    CBURLDownloadDelegate* m_delegate;
    QVariantMap m_metaData;
    QString m_destination;
    QNetworkReply* m_reply = nullptr;
};
