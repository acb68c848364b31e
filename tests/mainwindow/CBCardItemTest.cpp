#include "../model/CBMusicFixture.h"

#include "foundation/CBImageStorage.h"
#include "mainwindow/CBCollectionViewItemMusic.h"
#include "mainwindow/CBImageCache.h"

#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The music card: what it shows of an album and the two layouts by title length.

class CBCardItemTest : public CBMusicFixture
{
};

TEST_F(CBCardItemTest, LongTitlesTakeTwoLines)
{
    struct Case
    {
        const char* name;
        int length;
        bool twoLines;
    };
    const QList<Case> cases = {{"32 characters", 32, false}, {"33 characters", 33, true}, {"empty", 0, false}};
    for (const Case& c : cases) {
        CBAlbum* item = album(QString(c.length, u'x'));
        CBCollectionViewItemMusic card;
        // A card used for a long title first, as cards are made again for new content.
        card.setCollectible(album(QString(40, u'y')));
        card.setCollectible(item);
        const QRect cover = card.coverView()->geometry();
        const QRect title = card.titleLabel()->geometry();
        const QRect artist = card.artistLabel()->geometry();
        const int coverBottom = cover.y() + cover.height();
        if (c.twoLines) {
            EXPECT_EQ(title.height(), 43) << c.name;
            EXPECT_EQ(coverBottom - (title.y() + title.height()), 50) << c.name;
            EXPECT_EQ(coverBottom - (artist.y() + artist.height()), 37) << c.name;
        } else {
            EXPECT_LT(title.height(), 43) << c.name;
            EXPECT_EQ(coverBottom - (artist.y() + artist.height()), 54) << c.name;
            // The artist stays below the title.
            EXPECT_GE(artist.y(), title.y() + title.height()) << c.name;
        }
        EXPECT_EQ(card.titleLabel()->text(), QString(c.length, u'x')) << c.name;
    }
}

TEST_F(CBCardItemTest, ShowsTheAlbum)
{
    CBAlbum* item = album(QStringLiteral("Abbey Road"));
    CBDisc* first = disc(item);
    track(first, QStringLiteral("Come Together"));
    track(first, QStringLiteral("Something"));
    CBCollectionViewItemMusic card;
    card.setCollectible(item);
    EXPECT_EQ(card.tracksLabel()->text(), QStringLiteral("%1 tr.").arg(item->valueForKey(QStringLiteral("tracksCount")).toString()));
    EXPECT_TRUE(card.lengthLabel()->text().contains(u':'));
    EXPECT_FALSE(card.formatView()->imagePath().isEmpty());
    // No cover: the large placeholder.
    EXPECT_EQ(card.coverView()->imagePath(), CBImageStorage::bundleImagePath(QStringLiteral("emptyplaceholderlarge.png")));
    EXPECT_EQ(CBImageCache::imageSize(card.coverView()->imagePath()), QSize(256, 256));
    // A cover by its full path, painted into the cover view.
    QTemporaryDir dir;
    QImage red(60, 90, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString cover = dir.filePath(QStringLiteral("abbey.png"));
    ASSERT_TRUE(red.save(cover));
    item->setFrontCover(cover);
    card.updateItem();
    EXPECT_EQ(card.coverView()->imagePath(), cover);
    const QImage shot = card.grab().toImage();
    EXPECT_EQ(shot.pixelColor(card.coverView()->geometry().center()), QColor(Qt::red));
    // Portrait in a square view: the sides stay the box's.
    EXPECT_NE(shot.pixelColor(card.coverView()->geometry().left() + 2, card.coverView()->geometry().center().y()),
              QColor(Qt::red));

    // The box greys with the selection.
    card.setSelected(true);
    EXPECT_EQ(card.box()->palette().color(QPalette::Window).redF(), QColor::fromRgbF(0.7, 0.7, 0.7).redF());
    card.setSelected(false);
    EXPECT_EQ(card.box()->palette().color(QPalette::Window).redF(), QColor::fromRgbF(0.9, 0.9, 0.9).redF());

    // Something that is no collectible shows nothing.
    CBObject plain;
    CBCollectionViewItemMusic empty;
    empty.setCollectible(&plain);
    EXPECT_TRUE(empty.titleLabel()->text().isEmpty());
}
