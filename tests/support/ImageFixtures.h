#pragma once

#include <QBuffer>
#include <QImage>

/// The PNG file of `image`, for tests that need real image bytes.
inline QByteArray encodePng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

/// A PNG of one colour.
inline QByteArray solidPng(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return encodePng(image);
}
