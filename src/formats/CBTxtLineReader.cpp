#include "formats/CBTxtLineReader.h"

#include "platform/CBRegularFile.h"

#include <QStringDecoder>

namespace {

constexpr qint64 kTxtReadChunk = 256 * 1024;

} // namespace

CBTxtLineReader::CBTxtLineReader(const QString& path) : m_file(path) {}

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

CBTxtLineReader::Result CBTxtLineReader::readLine(QString* text)
{
    if (!m_file.isOpen())
        return Result::Failed;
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

    // A decoder of its own per line, so a bad line leaves nothing behind for the next; an initial
    // U+FEFF inside the file is a character of its line.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return Result::NotUTF8;
    *text = std::move(decoded);
    return Result::Line;
}
