// The table-of-contents reader on CUE/BIN images made at test time: the offsets as on the disc,
// data tracks listed like audio ones, and null for everything it cannot read.

#include "CBDiscImage.h"
#include "lookup/CBReadTOC.h"
#include "model/CDDBUtils.h"
#include "shell/CBCDReader.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Image
{
    const char* name;
    const char* toc;
    QStringList modes;
};

} // namespace

TEST(CBReadTOCTest, ImagesGiveTheirStartFramesAndLeadOut)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const Image images[] = {
        {"three", "150 20000 40000 60000", {}},
        {"one", "150 13650", {}},
        // A data track among audio tracks, first and last.
        {"enhanced", "150 20000 40000 60000", {QStringLiteral("AUDIO"), QStringLiteral("AUDIO"), QStringLiteral("MODE1/2352")}},
        {"mixed", "150 9000 22575", {QStringLiteral("MODE1/2352"), QStringLiteral("AUDIO")}},
    };
    for (const Image& image : images) {
        const QString cue = CBDiscImage::write(folder.path(), QString::fromLatin1(image.name), QString::fromLatin1(image.toc), image.modes);
        ASSERT_FALSE(cue.isEmpty()) << image.name;
        EXPECT_EQ(CBReadTOC(cue), QString::fromLatin1(image.toc)) << image.name;
    }
    // The reader the commands reach answers the same, and its disc id is the one freedb knows.
    CBCDReader* reader = CBCDReader::installed();
    ASSERT_TRUE(reader);
    const QString toc = reader->readTOC(folder.filePath(QStringLiteral("three.cue")));
    EXPECT_EQ(toc, QStringLiteral("150 20000 40000 60000"));
    EXPECT_EQ(CDDBUtils::hexCDDBIDFromTOC(toc), QStringLiteral("1b031e03"));
}

TEST(CBReadTOCTest, WhatCannotBeReadGivesNull)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString good = CBDiscImage::write(folder.path(), QStringLiteral("good"), QStringLiteral("150 20000 40000 60000"));
    ASSERT_FALSE(good.isEmpty());
    const auto writeCue = [&](const char* name, const QByteArray& text) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    };
    QFile cue(good);
    ASSERT_TRUE(cue.open(QIODevice::ReadOnly));
    const QByteArray sheet = cue.readAll();
    const QString cases[] = {
        QString(),
        QStringLiteral("cdrom"),
        folder.filePath(QStringLiteral("absent.cue")),
        // A cue sheet naming a BIN that is not there.
        writeCue("orphan.cue", QByteArray(sheet).replace("good.bin", "gone.bin")),
        // Cut off inside its second track, and inside its first line.
        writeCue("cut.cue", sheet.left(sheet.indexOf("TRACK 02") + 8)),
        writeCue("stub.cue", sheet.left(12)),
        writeCue("empty.cue", QByteArray()),
        // Not a disc at all.
        folder.filePath(QStringLiteral("good.bin")),
        folder.path(),
    };
    for (const QString& device : cases)
        EXPECT_TRUE(CBReadTOC(device).isNull()) << device.toStdString() << " gave " << CBReadTOC(device).toStdString();
}
