#pragma once

// Reads a UTF-8 text file one line at a time, each line ending at a line feed (the feed is not
// part of the line; a carriage return before it is). A byte-order mark at the start of the file
// is not part of the first line. A line that is not valid UTF-8 is answered as such, and the
// reading goes on with the next line. A line longer than the bound is refused without being held:
// the reader keeps at most the bound and one chunk in memory, and passes over the rest of such a
// line a few megabytes per call, so a caller on the main thread keeps answering. Headless; one
// reader per thread.

#include <QFile>
#include <QString>

class CBTxtLineReader
{
public:
    enum class Result {
        Line,     // `text` holds the next line
        NotUTF8,  // the next line was skipped: its bytes are not valid UTF-8
        TooLong,  // the next line is longer than the bound: it is refused and its rest passed over
        Passing,  // a part of a refused line's rest was passed over; call again
        End,      // no more lines
        Failed,   // the file cannot be opened or read (`errorString`)
    };

    // The longest line read, in bytes without its feed: a line of a text file to import is a few
    // hundred bytes, and one of a megabyte already takes the main thread half a second to store.
    static constexpr qsizetype kLongestLine = 1024 * 1024;

    explicit CBTxtLineReader(const QString& path, qsizetype longestLine = kLongestLine);

    // Opens the file; false with the reason in errorString, also for anything but a regular file.
    bool open();
    Result readLine(QString* text);
    QString errorString() const { return m_error; }
    // How far the reading has come, in bytes, and the file's size (for progress).
    qint64 position() const { return m_consumed; }
    qint64 size() const { return m_size; }

private:
    // Reads the next chunk into the buffer; false at the end or on a read error.
    bool fill();
    // Drops what the buffer holds of a refused line, up to and with its feed when it is there.
    Result passOver();

    QFile m_file;
    QByteArray m_buffer;
    qsizetype m_longest;
    qsizetype m_start = 0; // the first byte of m_buffer not handed out yet
    qint64 m_consumed = 0;
    qint64 m_size = 0;
    bool m_atStart = true;
    bool m_atEnd = false;
    bool m_passing = false; // within the rest of a refused line
    QString m_error;
};
