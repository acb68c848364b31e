#pragma once

// Writes the delimited-text export as a stream of UTF-8 text (no byte-order mark, no header of
// its own). The text goes to a temporary file beside the target, every write checked; finish()
// syncs it and renames it over the target. Until then, and whenever a write fails, the earlier
// file at the path stays as it was: a full disk or a cancelled export never leaves a truncated
// file where a good one was. A writer released without finish() is abandoned.

#include "platform/CBObject.h"

#include <QByteArray>
#include <QString>

class CBTxtExportWriter : public CBObject
{
    CB_OBJECT(CBTxtExportWriter)

public:
    CBTxtExportWriter();
    // Starts the file at `path` (a leading "~" is the home folder).
    explicit CBTxtExportWriter(const QString& path);
    ~CBTxtExportWriter() override;

    // Appends the text as UTF-8.
    void writeString(const QString& text);

    QString fileURL() const { return m_fileURL; }
    // Finishes the file being written and starts one at `path`.
    void setFileURL(const QString& path);
    // The bytes written so far.
    quint32 fileLength() const { return m_fileLength; }

    // Syncs the file and puts it in place of the target. False when any write failed, with the
    // first failure's reason (the system's text) in `error`; the target is then left as it was
    // and no temporary file remains.
    bool finish(QString* error = nullptr);
    // Drops the file being written (Cancel): the target stays as it was.
    void abandon();
    bool hasFailed() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }

private:
    void open(const QString& path);
    void append(const QByteArray& bytes);
    void fail(int code);
    void removeTemporary();

    QString m_fileURL;
    quint32 m_fileLength = 0;
    int m_fileDescriptor = -1;
    QByteArray m_temporaryName;
    QByteArray m_targetName;
    QString m_error;
};
