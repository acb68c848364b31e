#pragma once

// Small real images for the roads that store only what decodes as an image.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

// A 2x2 PNG of one colour; other colours give other bytes.
inline QByteArray testImage(Qt::GlobalColor colour = Qt::blue)
{
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
