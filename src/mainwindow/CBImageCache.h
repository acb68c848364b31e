#pragma once

// Pixmaps for the item views, made from the image paths data objects answer. Each is read scaled
// (the file is decoded at the size asked for, not whole) and kept in a cache of bounded size, so
// scrolling a shelf of thousands of covers reads each visible cover once. Main thread only.

#include <QString>

class QPixmap;
class QSize;

namespace CBImageCache {
// The image at `path` scaled to fit `bounds` (aspect kept, never larger than the image); a null
// pixmap when the file cannot be read. A bare name without a folder is looked up among the
// program's images.
QPixmap pixmap(const QString& path, const QSize& bounds);
// The image's pixel size read from its header only; invalid when it cannot be read.
QSize imageSize(const QString& path);
// Forgets every pixmap and size (an image file was replaced under the same path).
void clear();
} // namespace CBImageCache
