#include "foundation/CBStringEncodings.h"

#include "foundation/CBBase64.h"
#include "foundation/CBDebugger.h"

#include <QRandomGenerator>

#include <algorithm>
#include <climits>
#include <zlib.h>

namespace {

constexpr int kLevel = 9;
constexpr int kWindowBits = -15; // raw stream, 32 KB window
constexpr int kMemoryLevel = 9;
constexpr qsizetype kPrefixLength = 10;
constexpr qsizetype kRotation = 6;
constexpr qsizetype kMaxInflatedBytes = qsizetype(256) * 1024 * 1024;
constexpr qsizetype kMaxDeflateRatio = 1032;

// One deflate state per thread, reset between texts: setting one up maps and clears about
// 270 KB, which cost more than deflating a user field's short blob. A reset stream writes the
// same bytes as a fresh one.
class DeflateState
{
public:
    DeflateState() { m_ready = deflateInit2(&m_stream, kLevel, Z_DEFLATED, kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~DeflateState()
    {
        if (m_ready)
            deflateEnd(&m_stream);
    }
    DeflateState(const DeflateState&) = delete;
    DeflateState& operator=(const DeflateState&) = delete;

    z_stream* stream()
    {
        if (!m_ready || deflateReset(&m_stream) != Z_OK)
            return nullptr;
        return &m_stream;
    }

private:
    z_stream m_stream{};
    bool m_ready = false;
};

// Raw deflate of `source` after `prefixLength` bytes left for the caller. The buffer is sized
// by deflateBound, so a single finishing call always reaches the end of the stream.
std::optional<QByteArray> rawDeflate(QByteArrayView source, qsizetype prefixLength)
{
    if (source.size() > qsizetype(UINT_MAX))
        return std::nullopt;
    thread_local DeflateState state;
    z_stream* stream = state.stream();
    if (!stream)
        return std::nullopt;
    const uLong bound = deflateBound(stream, uLong(source.size()));
    QByteArray output(prefixLength + qsizetype(bound), '\0');
    stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(source.data()));
    stream->avail_in = uInt(source.size());
    stream->next_out = reinterpret_cast<Bytef*>(output.data() + prefixLength);
    stream->avail_out = uInt(bound);
    const int result = deflate(stream, Z_FINISH);
    const qsizetype written = qsizetype(stream->total_out);
    if (result != Z_STREAM_END)
        return std::nullopt;
    output.truncate(prefixLength + written);
    return output;
}

std::optional<QString> decodeZipped(const QString& text, const char* failureLine)
{
    const QByteArray compressed = CBBase64::decode(text);
    const std::optional<QByteArray> inflated = CBString::uncompress2(compressed);
    if (!inflated) {
        CBDebugLog(QString::fromLatin1(failureLine));
        return std::nullopt;
    }
    return CBBase64::utf8Text(*inflated);
}

} // namespace

namespace CBString {

std::optional<QByteArray> compress3(QByteArrayView source)
{
    return rawDeflate(source, 0);
}

qsizetype inflatedSizeLimit(qsizetype compressedLength)
{
    if (compressedLength >= kMaxInflatedBytes / kMaxDeflateRatio)
        return kMaxInflatedBytes;
    return std::min(kMaxInflatedBytes, kMaxDeflateRatio * compressedLength + 1024);
}

std::optional<QByteArray> uncompress2(QByteArrayView source, qsizetype maxOutput)
{
    if (source.isEmpty() || maxOutput < 0 || source.size() > qsizetype(UINT_MAX))
        return std::nullopt;
    z_stream stream{};
    if (inflateInit2(&stream, kWindowBits) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(source.data()));
    stream.avail_in = uInt(source.size());

    // One byte beyond the limit tells a stream that ends exactly at the limit from a longer one.
    const qsizetype hardCapacity = std::min(maxOutput, qsizetype(UINT_MAX) - 1) + 1;
    qsizetype capacity = std::min(hardCapacity, std::max<qsizetype>(4096, 4 * source.size()));
    QByteArray output(capacity, Qt::Uninitialized);
    bool finished = false;
    for (;;) {
        const qsizetype written = qsizetype(stream.total_out);
        stream.next_out = reinterpret_cast<Bytef*>(output.data() + written);
        stream.avail_out = uInt(capacity - written);
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            finished = true;
            break;
        }
        if (result != Z_OK && result != Z_BUF_ERROR)
            break; // damaged data, a preset dictionary or no memory
        if (stream.avail_out == 0) {
            if (capacity == hardCapacity)
                break; // longer than allowed
            capacity = std::min(hardCapacity, capacity * 2);
            output.resize(capacity);
        } else if (stream.avail_in == 0) {
            break; // truncated: the input ended before the stream did
        }
    }
    const qsizetype written = qsizetype(stream.total_out);
    inflateEnd(&stream);
    if (!finished || written > maxOutput)
        return std::nullopt;
    output.truncate(written);
    return output;
}

std::optional<QByteArray> uncompress2(QByteArrayView source)
{
    return uncompress2(source, inflatedSizeLimit(source.size()));
}

std::optional<QString> zippedString(const QString& text)
{
    // The same text zips to the same form: the last short one is kept per thread. Marking
    // thousands of items dirty zips the one text "<dirty>1</dirty>" for each, and every deflate
    // starts by clearing its stream's 128 KB hash table.
    constexpr qsizetype kKeptText = 256;
    thread_local QString lastText;
    thread_local QString lastZipped;
    if (!lastZipped.isEmpty() && text == lastText)
        return lastZipped;
    const std::optional<QByteArray> deflated = compress3(text.toUtf8());
    if (!deflated)
        return std::nullopt;
    QString zipped = CBBase64::encode(*deflated);
    if (text.size() <= kKeptText) {
        lastText = text;
        lastZipped = zipped;
    }
    return zipped;
}

std::optional<QString> unzippedString(const QString& zipped)
{
    return decodeZipped(zipped, "unzipping UDF Values XML failed");
}

bool zippedStringStartsWith(const QString& zipped, QByteArrayView prefix)
{
    if (prefix.isEmpty())
        return true;
    z_stream stream{};
    if (inflateInit2(&stream, kWindowBits) != Z_OK)
        return false;
    QByteArray head(prefix.size(), Qt::Uninitialized);
    stream.next_out = reinterpret_cast<Bytef*>(head.data());
    stream.avail_out = uInt(head.size());
    // Whole groups of four characters, so each piece decodes as it would within the whole text.
    constexpr qsizetype kPiece = 256;
    QByteArray input;
    for (qsizetype at = 0; stream.avail_out > 0 && at < zipped.size(); at += kPiece) {
        const QStringView piece = QStringView(zipped).mid(at, kPiece);
        // The Base64 alphabet is ASCII; anything else is damage, and a damaged head reads as none.
        if (std::any_of(piece.begin(), piece.end(), [](QChar c) { return c.unicode() > 0x7f; }))
            break;
        const QByteArray characters = piece.toLatin1();
        input = CBBase64::decode(characters.constData(), characters.size());
        stream.next_in = reinterpret_cast<Bytef*>(input.data());
        stream.avail_in = uInt(input.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END)
            break;
        if (result != Z_OK && result != Z_BUF_ERROR)
            break;
    }
    const bool full = stream.avail_out == 0;
    inflateEnd(&stream);
    return full && QByteArrayView(head) == prefix;
}

std::optional<QString> mangledString(const QString& text)
{
    return mangledString(text, [] { return QRandomGenerator::global()->generate(); });
}

std::optional<QString> mangledString(const QString& text, const RandomSource& random)
{
    std::optional<QByteArray> bytes = rawDeflate(text.toUtf8(), kPrefixLength);
    if (!bytes)
        return std::nullopt;
    for (qsizetype i = 0; i < kPrefixLength; ++i)
        (*bytes)[i] = char('A' + (random() & 0x17));
    const QString encoded = CBBase64::encode(*bytes);
    return encoded.mid(kRotation) + encoded.left(kRotation);
}

std::optional<QString> mangledSubmitString(const QString& text)
{
    return zippedString(text);
}

std::optional<QString> unmangledString(const QString& reply)
{
    return decodeZipped(reply, "unzipping failed");
}

} // namespace CBString
