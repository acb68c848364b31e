/*
 * Converts a TOC text to frame offsets and back, and derives track lengths and the disc ID from
 * the offsets. All readers of the text share one splitter. They differ on damaged parts:
 * offsetsWithTOC() takes the digits it finds, while the disc ID gives up on the whole text.
 */
#include "model/CDDBUtils.h"

#include <QStringView>
#include <algorithm>
#include <limits>

namespace {

constexpr quint32 kFramesPerSecond = 75;
constexpr qsizetype kMostTracks = 99;

// The views point into the caller's string, which must outlive the list. Leading, trailing and
// repeated white space gives no empty parts.
QList<QStringView> parts(const QString& toc)
{
    QList<QStringView> out;
    const QStringView text(toc);
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i].isSpace())
            ++i;
        const qsizetype start = i;
        while (i < text.size() && !text[i].isSpace())
            ++i;
        if (i > start)
            out.append(text.sliced(start, i - start));
    }
    return out;
}

// The part's leading decimal digits, saturated at 32 bits; `whole` tells whether digits were
// all there was.
quint32 leadingNumber(QStringView part, bool* whole)
{
    quint64 value = 0;
    qsizetype i = 0;
    // Limited after every digit, so the 64-bit value cannot overflow however long the number is.
    // "12a" gives 12 with `whole` false.
    for (; i < part.size() && part[i] >= u'0' && part[i] <= u'9'; ++i)
        value = std::min<quint64>(value * 10 + quint64(part[i].unicode() - u'0'), std::numeric_limits<quint32>::max());
    if (whole)
        *whole = i > 0 && i == part.size();
    return quint32(value);
}

} // namespace

QList<quint32> CDDBUtils::offsetsWithTOC(const QString& toc)
{
    QList<quint32> offsets;
    for (QStringView part : parts(toc))
        offsets.append(leadingNumber(part, nullptr));
    return offsets;
}

QString CDDBUtils::TOCWithOffsets(const QList<quint32>& offsets)
{
    QString toc;
    for (quint32 offset : offsets) {
        if (!toc.isEmpty())
            toc += u' ';
        toc += QString::number(offset);
    }
    return toc;
}

int CDDBUtils::trackCountWithTOC(const QString& toc)
{
    return int(parts(toc).size());
}

std::optional<QList<int>> CDDBUtils::lengthsWithOffsets(const QList<quint32>& offsets)
{
    if (offsets.isEmpty())
        return std::nullopt;
    QList<int> lengths;
    // Needs the test for an empty list above, or the size would be -1.
    lengths.reserve(offsets.size() - 1);
    // Offsets 150 and 9150 give 9000 / 75 = 120 seconds. The signed 64-bit difference keeps
    // falling offsets from wrapping round.
    for (qsizetype i = 1; i < offsets.size(); ++i)
        lengths.append(int((qint64(offsets.at(i)) - qint64(offsets.at(i - 1))) / qint64(kFramesPerSecond)));
    return lengths;
}

quint32 CDDBUtils::CDDBSum(quint32 n)
{
    quint32 sum = 0;
    for (; n > 0; n /= 10)
        sum += n % 10;
    return sum;
}

quint32 CDDBUtils::CBCDDBIDFromTOC(const QString& toc)
{
    QList<quint32> offsets;
    for (QStringView part : parts(toc)) {
        bool whole = false;
        const quint32 offset = leadingNumber(part, &whole);
        // A made-up ID for a damaged TOC could name another disc online; none is clearer.
        if (!whole || (!offsets.isEmpty() && offset <= offsets.last()))
            return 0;
        offsets.append(offset);
    }
    // The last offset is the lead-out, not a track. An empty text gives -1 here and is refused
    // below.
    const qsizetype tracks = offsets.size() - 1;
    if (tracks < 1 || tracks > kMostTracks)
        return 0;
    quint32 sum = 0;
    for (qsizetype i = 0; i < tracks; ++i)
        sum += CDDBSum(offsets.at(i) / kFramesPerSecond);
    // Each offset is cut to whole seconds before subtracting: 149 and 150 give 2 - 1 = 1, where
    // dividing their difference would give 0.
    const quint32 playingTime = offsets.last() / kFramesPerSecond - offsets.first() / kFramesPerSecond;
    if (playingTime > 0xFFFF)
        return 0;
    // For "150 9150 18150" the starts are 2 and 122 seconds with digit sums 2 + 5 = 7, the playing
    // time is 242 - 2 = 240 and there are 2 tracks, which gives 0700f002.
    return (sum % 255) << 24 | playingTime << 8 | quint32(tracks);
}

QString CDDBUtils::hexCDDBIDFromTOC(const QString& toc)
{
    return QString::asprintf("%08x", CBCDDBIDFromTOC(toc));
}
