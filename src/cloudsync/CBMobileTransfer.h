#pragma once

// The exchange with the phone application over TCP: the phone greets first, then gets one
// command line ("file <size> <md5> \n"), the archive in 8,192-byte blocks, and answers one word;
// only "ok" (white space around it allowed, letter case not) is success. Every call blocks the
// thread it runs on, which must be the thread that connected (the socket lives there): the export
// engine's worker thread. The greeting and the answer are read as lines with a time-out.

#include <QString>
#include <functional>
#include <memory>

class QTcpSocket;

class CBMobileTransfer
{
public:
    static constexpr int kDefaultTimeoutMs = 30000;
    static constexpr qint64 kBlockSize = 8192;

    struct Hooks
    {
        // Asked while waiting and before each block; true ends the transfer as cancelled.
        std::function<bool()> shouldCancel;
        // 0…100 and a text, called on the transfer's thread.
        std::function<void(double, const QString&)> progress;
        // True from the first archive byte until the last is written.
        std::function<void(bool)> uploading;
    };

    CBMobileTransfer();
    ~CBMobileTransfer();
    CBMobileTransfer(const CBMobileTransfer&) = delete;
    CBMobileTransfer& operator=(const CBMobileTransfer&) = delete;

    // Both reads (greeting, answer) and each wait for the connection or for written bytes give up
    // after this long.
    void setTimeoutMs(int timeoutMs) { m_timeoutMs = timeoutMs; }
    int timeoutMs() const { return m_timeoutMs; }

    // Opens the connection and reads the greeting; false with error() on failure.
    bool connectToPhone(const QString& host, quint16 port);
    // Sends the archive and reads the answer: true only when the phone answered "ok". A failure
    // (cancel, write error, time-out, closed connection, another answer) closes the connection.
    bool uploadData(const QString& archivePath, const Hooks& hooks = {});
    void disconnect();
    bool isConnected() const;

    // Writes the text's UTF-8 bytes as they are; false (and the connection closed) when the write fails.
    bool sendCommand(const QString& text);
    // The phone's next line, trimmed. A line ends at a line feed, where the phone closes the
    // connection, or where the time-out passes after some text came; a null text when nothing
    // came in time or the connection closed first.
    QString readReply();

    bool isUploading() const { return m_isUploading; }
    // What failed last, for the alert; empty after success.
    QString error() const { return m_error; }
    // The trimmed greeting and answer as they came.
    QString greeting() const { return m_greeting; }
    QString answer() const { return m_answer; }

    // "file <size> <md5> \n" for an archive of that size and digest.
    static QString commandLine(qint64 size, const QString& md5Hex);

    // Connect, upload, disconnect on the calling thread, in one call.
    struct Result
    {
        bool ok = false;
        bool cancelled = false;
        QString error;
        QString answer;
    };
    static Result send(const QString& host, quint16 port, const QString& archivePath, const Hooks& hooks = {},
                       int timeoutMs = kDefaultTimeoutMs);

private:
    bool fail(const QString& error);
    // Writes all of the bytes, waiting for them to leave; false on a failed write, a cancel or the time-out.
    bool writeAll(const QByteArray& bytes, const Hooks& hooks);
    bool cancelRequested(const Hooks& hooks);

    QByteArray m_pending;
    std::unique_ptr<QTcpSocket> m_socket;
    int m_timeoutMs = kDefaultTimeoutMs;
    bool m_isUploading = false;
    bool m_cancelled = false;
    QString m_error, m_greeting, m_answer;
};
