#include "foundation/Scaling.h"

#include <QColor>
#include <gtest/gtest.h>

namespace {

// Left half red, right half blue, so a scaled copy shows whether the whole image was drawn.
QImage halves(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter painter(&image);
    painter.fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    return image;
}

TEST(ScalingTest, FitsTheBoxKeepingTheAspectRatio)
{
    const QImage image = halves(100, 50);
    const struct
    {
        QSize box;
        QSize expected;
    } cases[] = {
        {QSize(75, 75), QSize(75, 38)},    // 37.5 rounds to the nearest pixel
        {QSize(200, 40), QSize(80, 40)},   // the height decides
        {QSize(100, 100), QSize(100, 50)}, // equal width: not larger in both, so drawn anew
        {QSize(3, 300), QSize(3, 2)},
        {QSize(1, 1), QSize(1, 1)}, // never narrower than a pixel
    };
    for (const auto& c : cases) {
        const QImage scaled = Scaling::imageScaledToFitSize(image, c.box);
        EXPECT_EQ(scaled.size(), c.expected) << c.box.width() << "x" << c.box.height();
    }

    const QImage thumb = Scaling::imageScaledToFitSize(image, QSize(10, 10));
    ASSERT_EQ(thumb.size(), QSize(10, 5));
    EXPECT_EQ(QColor(thumb.pixel(1, 2)), QColor(Qt::red));
    EXPECT_EQ(QColor(thumb.pixel(8, 2)), QColor(Qt::blue));
}

TEST(ScalingTest, NeverEnlargesAndHandlesUnreadableImages)
{
    const QImage image = halves(100, 50);
    const QImage same = Scaling::imageScaledToFitSize(image, QSize(200, 100));
    EXPECT_EQ(same.cacheKey(), image.cacheKey()); // the image itself, not a copy

    EXPECT_TRUE(Scaling::imageScaledToFitSize(QImage(), QSize(10, 10)).isNull());
    EXPECT_TRUE(Scaling::imageScaledToFitSize(QImage(QStringLiteral("/no/such/cover.jpg")), QSize(10, 10)).isNull());
    EXPECT_TRUE(Scaling::imageScaledToFitSize(image, QSize(0, 10)).isNull());
}

TEST(ScalingTest, DrawsWithTheGivenOpacity)
{
    const QImage faded = Scaling::imageScaledToFitSize(halves(100, 50), QSize(50, 50),
                                                       QPainter::CompositionMode_SourceOver, 0.5);
    ASSERT_EQ(faded.size(), QSize(50, 25));
    EXPECT_NEAR(qAlpha(faded.pixel(5, 5)), 128, 2);
    EXPECT_EQ(qAlpha(Scaling::imageScaledToFitSize(halves(100, 50), QSize(50, 50)).pixel(5, 5)), 255);
}

} // namespace
