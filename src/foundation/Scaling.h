#pragma once

// Fitting an image into a box, keeping its aspect ratio (covers for upload and thumbnails).

#include <QImage>
#include <QPainter>
#include <QSize>

namespace Scaling {

// An image that fits the box. When the box is larger than the image in both width and height,
// the image itself (images are never enlarged). Otherwise a new image of the image's size times
// min(box width / width, box height / height), each side rounded to the nearest pixel and at
// least 1, into which the whole image is drawn with smooth interpolation, the given composition
// mode and the given opacity over a transparent background.
// A null image (one that could not be read) or an empty box answers a null image.
QImage imageScaledToFitSize(const QImage& image, const QSize& box,
                            QPainter::CompositionMode operation = QPainter::CompositionMode_SourceOver,
                            qreal fraction = 1.0);

} // namespace Scaling
