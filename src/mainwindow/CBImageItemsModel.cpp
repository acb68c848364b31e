/*
 * Presents the objects a provider returns as a flat list of titles and cover icons. Nothing is
 * fetched at construction: rows appear with the first reload(), and that result is kept until the
 * next one. Views read through data(), which asks the object for its values each time and caches
 * just the icons, made by coverPixmap at the current edge.
 */
#include "mainwindow/CBImageItemsModel.h"

#include "platform/CBObject.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>

CBImageItemsModel::CBImageItemsModel(std::function<QList<CBObject*>()> provider, QObject* parent)
    : QAbstractListModel(parent)
    , m_provider(std::move(provider))
{
}

void CBImageItemsModel::reload()
{
    beginResetModel();
    m_objects = m_provider ? m_provider() : QList<CBObject*>();
    endResetModel();
}

void CBImageItemsModel::setIconEdge(int edge)
{
    if (edge == m_iconEdge)
        return;
    m_iconEdge = edge;
    // The keys contain the edge, so icons of the old size would no longer be found and would just
    // take up room.
    m_cache.clear();
    if (!m_objects.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_objects.size()) - 1), {Qt::DecorationRole});
}

int CBImageItemsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is an item, and items of a flat list have no children.
    return parent.isValid() ? 0 : int(m_objects.size());
}

QString CBImageItemsModel::coverPath(CBObject* object)
{
    if (!object)
        return {};
    const QString path = object->valueForKey(QStringLiteral("imageRepresentation")).toString();
    // A path that names no existing file counts as no cover, which leads to the drawn sleeve.
    return QFileInfo(path).isFile() ? path : QString();
}

QPixmap CBImageItemsModel::coverPixmap(CBObject* object, int edge)
{
    const QString path = coverPath(object);
    QImage image;
    if (!path.isEmpty()) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        // Fits the longer side to the edge, for small images as well: at edge 120, 600 by 900
        // becomes 80 by 120 and 60 by 30 becomes 120 by 60. An image whose size is not known
        // beforehand is read unscaled.
        if (size.isValid())
            reader.setScaledSize(size.scaled(edge, edge, Qt::KeepAspectRatio));
        image = reader.read();
    }
    if (image.isNull()) {
        // No cover: a plain sleeve with the title's first letter.
        image = QImage(edge, edge, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, edge, edge);
        gradient.setColorAt(0, QColor(0x9a, 0xa4, 0xae));
        gradient.setColorAt(1, QColor(0x5d, 0x66, 0x70));
        painter.fillRect(image.rect(), gradient);
        painter.setPen(QColor(255, 255, 255, 200));
        QFont font = painter.font();
        // A third of the edge, but at least 8: edge 120 gives 40, edge 12 gives 8.
        font.setPixelSize(qMax(8, edge / 3));
        font.setBold(true);
        painter.setFont(font);
        const QString title = object ? object->valueForKey(QStringLiteral("imageTitle")).toString() : QString();
        painter.drawText(image.rect(), Qt::AlignCenter, title.left(1).toUpper());
    }
    return QPixmap::fromImage(image);
}

QVariant CBImageItemsModel::data(const QModelIndex& index, int role) const
{
    CBObject* object = index.isValid() ? objectAt(index.row()) : nullptr;
    if (!object)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return object->valueForKey(QStringLiteral("imageTitle"));
    case Qt::DecorationRole: {
        const QString key = object->valueForKey(QStringLiteral("imageUID")).toString() + QLatin1Char('@')
                            + QString::number(m_iconEdge);
        if (QPixmap* cached = m_cache.object(key))
            return *cached;
        auto* pixmap = new QPixmap(coverPixmap(object, m_iconEdge));
        // Copied first, as the cache owns the pixmap after the insert and may discard it.
        const QPixmap answer = *pixmap;
        m_cache.insert(key, pixmap);
        return answer;
    }
    // Reads the file in full size on every request, without the cache.
    case ImageRole: {
        const QString path = coverPath(object);
        return path.isEmpty() ? QVariant() : QVariant(QImage(path));
    }
    case PathRole:
        return coverPath(object);
    case ObjectRole:
        return CBVariant(object);
    default:
        return {};
    }
}
