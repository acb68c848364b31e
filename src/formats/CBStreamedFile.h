#pragma once

// The file part of the streamed export writers: the bytes go to a hidden temporary file beside
// the target (".<name>.<random>.partial", locked while it is written), every write checked; finish() syncs it and renames it over the target. Until then, and
// whenever a write fails, the earlier file at the path stays as it was: a full disk or a cancelled
// export never leaves a truncated file where a good one was. Released without finish(), the file
// is abandoned.

#include <QByteArray>
#include <QString>

class CBStreamedFile
{
public:
    CBStreamedFile(const CBStreamedFile&) = delete;
    CBStreamedFile& operator=(const CBStreamedFile&) = delete;

    QString fileURL() const { return m_fileURL; }
    // The bytes written to the current file so far.
    quint32 fileLength() const { return m_fileLength; }

    // Syncs the file and puts it in place of the target. False when this or any earlier write or
    // file failed, with the first failure's reason (the system's text) in `error`; the target is
    // then left as it was and no temporary file remains.
    bool finish(QString* error = nullptr);
    // Drops the file being written (Cancel): the target stays as it was.
    void abandon();
    bool hasFailed() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }

protected:
    CBStreamedFile() = default;
    ~CBStreamedFile();

    // Starts the temporary for `path` (a leading "~" is the home folder), after removing those of
    // the same target no writer holds (an export killed half-way left them).
    void open(const QString& path);
    // After a failure the file is gone; what follows is dropped and finish() tells why.
    void append(const QByteArray& bytes);

private:
    void fail(int code);
    void removeTemporary();

    QString m_fileURL;
    quint32 m_fileLength = 0;
    int m_fileDescriptor = -1;
    // Where the bytes go until finish(), and the file they replace then.
    QByteArray m_temporaryName;
    QByteArray m_targetName;
    QString m_error;
};
