/*
 * Serves scaled pixmaps and image sizes from two tables shared by the whole program. A request
 * first turns its path into a file name, which keys the size table and, joined with the bounds,
 * the pixmap table. A pixmap request goes through imageSize to choose its decoding size, so it
 * fills both tables. Failed pixmaps are not stored, but failed sizes are.
 */
#include "mainwindow/CBImageCache.h"

#include "foundation/CBImageStorage.h"

#include <QCache>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPixmap>
#include <QSize>

namespace {

// About 64 MB of pixmaps: several screens of covers at any size the views use.
constexpr int kCacheCostLimit = 64 * 1024;

QCache<QString, QPixmap>& pixmaps()
{
    static QCache<QString, QPixmap> cache(kCacheCostLimit);
    return cache;
}

QHash<QString, QSize>& sizes()
{
    static QHash<QString, QSize> known;
    return known;
}

QString resolved(const QString& path)
{
    if (path.isEmpty() || path.contains(u'/'))
        return path;
    return CBImageStorage::bundleImagePath(path);
}

} // namespace

namespace CBImageCache {

QSize imageSize(const QString& path)
{
    const QString file = resolved(path);
    if (file.isEmpty())
        return {};
    auto found = sizes().constFind(file);
    if (found != sizes().constEnd())
        return *found;
    QImageReader reader(file);
    QSize size = reader.size();
    if (!size.isValid()) {
        // Some formats tell their size only when read.
        const QImage image = reader.read();
        size = image.isNull() ? QSize() : image.size();
    }
    // An invalid size is stored too, so an unreadable file is not opened again until clear() is
    // called.
    sizes().insert(file, size);
    return size;
}

QPixmap pixmap(const QString& path, const QSize& bounds)
{
    const QString file = resolved(path);
    if (file.isEmpty() || bounds.width() <= 0 || bounds.height() <= 0)
        return {};
    const QString key = file % u'@' % QString::number(bounds.width()) % u'x' % QString::number(bounds.height());
    if (QPixmap* cached = pixmaps().object(key))
        return *cached;
    const QSize full = imageSize(file);
    if (!full.isValid() || full.isEmpty())
        return {};
    QSize target = full;
    if (full.width() > bounds.width() || full.height() > bounds.height())
        target = full.scaled(bounds, Qt::KeepAspectRatio);
    // A very flat image can round to nothing: 5000 by 10 within 100 by 100 becomes 100 by 0,
    // raised here to 100 by 1.
    target = target.expandedTo(QSize(1, 1));
    QImageReader reader(file);
    reader.setAutoTransform(true);
    if (target != full)
        reader.setScaledSize(target);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    auto* result = new QPixmap(QPixmap::fromImage(image));
    // Counted in units of 1024 bytes at 4 bytes a pixel: 174 by 87 costs 59.
    const int cost = std::max(1, int(qint64(result->width()) * result->height() * 4 / 1024));
    // Copied before the insert, because the cache owns the pointer afterwards and deletes it at
    // once if its cost exceeds the limit.
    const QPixmap answer = *result;
    pixmaps().insert(key, result, cost);
    return answer;
}

void clear()
{
    pixmaps().clear();
    sizes().clear();
}

} // namespace CBImageCache
