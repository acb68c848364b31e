#include "formats/CBTxtLineReader.h"

#include "platform/CBRegularFile.h"

#include <QStringDecoder>

#include <algorithm>

namespace {

constexpr qint64 kTxtReadChunk = 256 * 1024;
// The chunks of a refused line's rest one call passes over (4 MiB).
constexpr int kTxtPassChunks = 16;

} // namespace

CBTxtLineReader::CBTxtLineReader(const QString& path, qsizetype longestLine)
    : m_file(path), m_longest(std::max<qsizetype>(longestLine, 3))
{
}

bool CBTxtLineReader::open()
{
    // A FIFO or a device would hold the window until it ended: only a regular file is read.
    if (!CBRegularFile::openForReading(m_file, &m_error))
        return false;
    m_size = m_file.size();
    return true;
}

bool CBTxtLineReader::fill()
{
    if (m_atEnd)
        return false;
    if (m_start > 0) {
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
    const qsizetype had = m_buffer.size();
    m_buffer.resize(had + kTxtReadChunk);
    const qint64 got = m_file.read(m_buffer.data() + had, kTxtReadChunk);
    m_buffer.resize(had + std::max<qint64>(got, 0));
    if (got < 0) {
        m_error = m_file.errorString();
        m_atEnd = true;
        return false;
    }
    if (got == 0)
        m_atEnd = true;
    return got > 0;
}

CBTxtLineReader::Result CBTxtLineReader::passOver()
{
    for (int chunk = 0; chunk < kTxtPassChunks; ++chunk) {
        const qsizetype feed = m_buffer.indexOf('\n', m_start);
        if (feed >= 0) {
            m_consumed += feed + 1 - m_start;
            m_start = feed + 1;
            m_passing = false;
            return Result::Line;
        }
        m_consumed += m_buffer.size() - m_start;
        m_buffer.truncate(0);
        m_start = 0;
        if (!fill()) {
            m_passing = false;
            return m_error.isEmpty() ? Result::End : Result::Failed;
        }
    }
    return Result::Passing;
}

CBTxtLineReader::Result CBTxtLineReader::readLine(QString* text)
{
    if (!m_file.isOpen())
        return Result::Failed;
    if (m_passing) {
        // The rest of a refused line first; the next line once it is behind.
        if (const Result passed = passOver(); passed != Result::Line)
            return passed;
    }
    qsizetype searchFrom = m_start;
    qsizetype feed = -1;
    for (;;) {
        if (m_atStart && m_buffer.size() - m_start >= 3) {
            if (QByteArrayView(m_buffer).sliced(m_start, 3) == QByteArrayView("\xEF\xBB\xBF", 3)) {
                m_start += 3;
                m_consumed += 3;
                searchFrom = m_start;
            }
            m_atStart = false;
        }
        feed = m_buffer.indexOf('\n', searchFrom);
        if (feed >= 0)
            break;
        if (m_buffer.size() - m_start > m_longest) {
            // Too long already: what is held goes, and the rest is passed over by later calls.
            m_consumed += m_buffer.size() - m_start;
            m_buffer.truncate(0);
            m_start = 0;
            m_atStart = false;
            m_passing = true;
            return Result::TooLong;
        }
        searchFrom = m_buffer.size();
        const qsizetype before = m_start;
        if (!fill()) {
            if (!m_error.isEmpty())
                return Result::Failed;
            // A file shorter than a byte-order mark, or a last line without its feed.
            m_atStart = false;
            if (m_start >= m_buffer.size())
                return Result::End;
            feed = m_buffer.size();
            break;
        }
        searchFrom -= before; // fill() moved the unread bytes to the front
    }
    const QByteArrayView bytes = QByteArrayView(m_buffer).sliced(m_start, feed - m_start);
    const qsizetype next = std::min(feed + 1, m_buffer.size());
    m_consumed += next - m_start;
    m_start = next;
    if (bytes.size() > m_longest)
        return Result::TooLong;

    // A decoder of its own per line, so a bad line leaves nothing behind for the next; an initial
    // U+FEFF inside the file is a character of its line.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return Result::NotUTF8;
    *text = std::move(decoded);
    return Result::Line;
}
