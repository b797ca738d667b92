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

/// A PNG whose header announces `size` over the pixel data of a 1×1 picture: a decompression bomb as a
/// reader sees it before decoding, in a few bytes.
inline QByteArray pngAnnouncing(QSize size)
{
    QByteArray bytes = solidPng(QSize(1, 1), Qt::red);
    const auto put32 = [&bytes](qsizetype at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char(value >> (24 - 8 * i));
    };
    // The IHDR chunk follows the 8-byte signature: length, type, width, height, ..., CRC of type and data.
    put32(16, quint32(size.width()));
    put32(20, quint32(size.height()));
    quint32 crc = 0xFFFFFFFFu;
    for (qsizetype i = 12; i < 12 + 4 + 13; ++i) {
        crc ^= quint8(bytes[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    put32(12 + 4 + 13, ~crc);
    return bytes;
}
