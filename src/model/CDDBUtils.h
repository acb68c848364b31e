#pragma once

// The freedb (CDDB) disc ID of an audio CD's table of contents. A TOC text holds the frame
// offset (75 frames to a second, lead-in included) of every track's start and then of the
// lead-out, in decimal, separated by spaces.

#include <QList>
#include <QString>
#include <optional>

class CDDBUtils
{
public:
    CDDBUtils() = delete;

    // The values of a TOC text: the parts between runs of white space, each read from its leading
    // digits (none gives 0; a number beyond 32 bits stays at the largest).
    static QList<quint32> offsetsWithTOC(const QString& toc);
    // The offsets in decimal, joined by single spaces.
    static QString TOCWithOffsets(const QList<quint32>& offsets);
    // The number of values, lead-out included.
    static int trackCountWithTOC(const QString& toc);
    // One length per track in whole seconds (each offset less the one before, over 75, toward
    // zero; negative where offsets fall); none at all for no offsets.
    static std::optional<QList<int>> lengthsWithOffsets(const QList<quint32>& offsets);
    // The sum of the decimal digits of n.
    static quint32 CDDBSum(quint32 n);
    // The disc ID: digit sums of the tracks' start seconds (mod 255) in the top byte, the playing
    // time in seconds in the middle two, the number of tracks in the low byte. 0 for a text no CD
    // can have: no track, a part that is not a plain decimal number, offsets that do not rise,
    // more than 99 tracks or a playing time beyond 16 bits of seconds.
    static quint32 CBCDDBIDFromTOC(const QString& toc);
    // The disc ID as eight lower-case hex digits ("00000000" for none).
    static QString hexCDDBIDFromTOC(const QString& toc);
};
