// The collectible as the cloud sync engine treats it: identity, dirty mark, cloud form and the
// front cover to upload.

#include "foundation/CBCollectible.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <algorithm>

namespace {

// The longer side becomes `side`, the other keeps the proportion, rounded down (never below one
// pixel). Integer arithmetic: a side of exactly `side` must not come out one short.
QSize uploadSize(const QSize& size, int side)
{
    const qint64 width = size.width(), height = size.height();
    if (width >= height)
        return QSize(side, int(std::max<qint64>(1, height * side / width)));
    return QSize(int(std::max<qint64>(1, width * side / height)), side);
}

QByteArray jpegData(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPEG", 90))
        return {};
    return data;
}

QByteArray fileData(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QString CBCollectible::getCloudV2XML()
{
    QString xml;
    exportConnectXMLToString(xml);
    return xml;
}

QString CBCollectible::getCoverPath() const
{
    const QString path = frontCoverImageLocationForUpload();
    // A recorded cover whose file is gone is no cover to send.
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

QByteArray CBCollectible::getCoverData()
{
    const QString path = getCoverPath();
    if (path.isEmpty())
        return {};
    QImage image;
    if (!image.load(path))
        return {};
    if (image.width() > kCloudCoverSide || image.height() > kCloudCoverSide) {
        const QImage scaled = image.scaled(uploadSize(image.size(), kCloudCoverSide), Qt::IgnoreAspectRatio,
                                           Qt::SmoothTransformation);
        const QByteArray data = scaled.isNull() ? QByteArray() : jpegData(scaled);
        if (!data.isEmpty()) {
            setScaledImageSize(int(data.size()));
            return data;
        }
    }
    return fileData(path);
}

void CBCollectible::registerSyncOperations(CBClass& cls)
{
    using T = CBCollectible;
    cls.addKey(QStringLiteral("getGUID"), &T::getGUID);
    cls.addOperation(QStringLiteral("getIsDirty"), &T::getIsDirty);
    cls.addOperation(QStringLiteral("getCloudV2XML"), &T::getCloudV2XML);
    cls.addKey(QStringLiteral("getCoverPath"), &T::getCoverPath);
    cls.addOperation(QStringLiteral("getCoverData"), &T::getCoverData);
    cls.addKey(QStringLiteral("syncingWithCloud"), &T::syncingWithCloud, &T::setSyncingWithCloud);
    // The text so far in, the text with the item's cloud form appended out.
    cls.addOperation(QStringLiteral("exportConnectXMLToString:"), [](CBObject* o, const QVariantList& a) {
        QString text = a.value(0).toString();
        static_cast<T*>(o)->exportConnectXMLToString(text);
        return QVariant(text);
    });
}
