#pragma once

// A CUE/BIN disc image written at test time: the cue sheet names each track's start, the BIN's
// size gives the lead-out. The BIN is sparse, so a disc of many minutes costs no disk space.

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

namespace CBDiscImage {

inline constexpr qint64 kSectorBytes = 2352;
inline constexpr int kLeadIn = 150;

// "MM:SS:FF" of a frame count.
inline QString msf(int frames)
{
    return QStringLiteral("%1:%2:%3")
        .arg(frames / (60 * 75), 2, 10, QLatin1Char('0'))
        .arg(frames / 75 % 60, 2, 10, QLatin1Char('0'))
        .arg(frames % 75, 2, 10, QLatin1Char('0'));
}

// Writes `name`.cue and `name`.bin into `folder` for a TOC text (lead-in included, lead-out
// last); `modes` gives each track's mode ("AUDIO" for all when shorter). Answers the cue path.
inline QString write(const QString& folder, const QString& name, const QString& toc, const QStringList& modes = {})
{
    QList<int> frames;
    for (const QString& part : toc.split(QLatin1Char(' ')))
        frames.append(part.toInt());
    const QString bin = name + QStringLiteral(".bin");
    QString cue = QStringLiteral("FILE \"%1\" BINARY\n").arg(bin);
    for (int track = 0; track + 1 < frames.size(); ++track) {
        cue += QStringLiteral("  TRACK %1 %2\n").arg(track + 1, 2, 10, QLatin1Char('0')).arg(modes.value(track, QStringLiteral("AUDIO")));
        cue += QStringLiteral("    INDEX 01 %1\n").arg(msf(frames[track] - kLeadIn));
    }
    QFile binFile(QDir(folder).filePath(bin));
    if (!binFile.open(QIODevice::WriteOnly) || !binFile.resize((frames.last() - kLeadIn) * kSectorBytes))
        return {};
    QFile cueFile(QDir(folder).filePath(name + QStringLiteral(".cue")));
    if (!cueFile.open(QIODevice::WriteOnly) || cueFile.write(cue.toLatin1()) != cue.size())
        return {};
    return cueFile.fileName();
}

} // namespace CBDiscImage
