/*
 * Shrinks an image to fit a box by painting it into a new, smaller image; a null result marks
 * unusable input or an image that could not be allocated.
 */
#include "foundation/Scaling.h"

#include <algorithm>
#include <cmath>

namespace Scaling {

QImage imageScaledToFitSize(const QImage& image, const QSize& box, QPainter::CompositionMode operation,
                            qreal fraction)
{
    if (image.isNull() || box.width() <= 0 || box.height() <= 0)
        return QImage();
    const int width = image.width();
    const int height = image.height();
    if (box.width() > width && box.height() > height)
        return image;

    // The smaller ratio decides, so both sides fit: 1000 x 500 into 200 x 200 gives 0.2 and 0.4,
    // hence 200 x 100.
    const double scale = std::min(double(box.width()) / width, double(box.height()) / height);
    const QSize size(std::max(1, int(std::lround(width * scale))), std::max(1, int(std::lround(height * scale))));
    QImage scaled(size, QImage::Format_ARGB32_Premultiplied);
    if (scaled.isNull())
        return QImage();
    // A new QImage holds undefined pixels, which the composition mode would otherwise blend with.
    scaled.fill(Qt::transparent);
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(operation);
    painter.setOpacity(fraction);
    painter.drawImage(QRect(QPoint(0, 0), size), image, image.rect());
    painter.end();
    return scaled;
}

} // namespace Scaling
