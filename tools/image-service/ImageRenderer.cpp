/*
 * Paints pictures that follow from the prompt and size alone. render() hashes the prompt into a
 * seed, which picks the background gradient and then steps through a number sequence that places
 * nine translucent circles. repaint() and renderWithReferences() build on render() and combine its
 * result with the given images. Nothing is kept between calls; width and height must not be 0,
 * because render() takes remainders by them.
 */
#include "ImageRenderer.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>

namespace ImageRenderer {

namespace {

/// FNV-1a: stable across runs, unlike qHash.
quint32 stableHash(const QString &text)
{
    quint32 hash = 2166136261u;
    for (const char byte : text.toUtf8()) {
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    return hash;
}

// Keeps saturation within 140 to 239 and brightness within 150 to 249, so no colour is grey or
// dark. Seed 1000 with shift 0 gives hue 280, saturation 165 and brightness 181.
QColor colourFrom(quint32 seed, int shift)
{
    return QColor::fromHsv(int((seed >> shift) % 360), 140 + int((seed >> (shift + 3)) % 100),
                           150 + int((seed >> (shift + 5)) % 100));
}

} // namespace

QImage render(const QString &prompt, QSize size)
{
    const quint32 seed = stableHash(prompt);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient background(0, 0, size.width(), size.height());
    background.setColorAt(0, colourFrom(seed, 0));
    background.setColorAt(1, colourFrom(seed, 11));
    painter.fillRect(image.rect(), background);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    quint32 state = seed;
    for (int i = 0; i < 9; ++i) {
        state = state * 1664525u + 1013904223u;
        QColor colour = colourFrom(state, 4);
        colour.setAlpha(150);
        painter.setBrush(colour);
        // Between 8 and 24.5 percent of the shorter side: 81 to 250 pixels at 1024.
        const int radius = int(qMin(size.width(), size.height()) * (0.08 + (state % 100) / 600.0));
        const int x = int((state >> 8) % quint32(size.width()));
        const int y = int((state >> 16) % quint32(size.height()));
        painter.drawEllipse(QPoint(x, y), radius, radius);
    }
    return image;
}

QImage repaint(const QImage &source, const QImage &mask, const QString &prompt, QSize size)
{
    QImage result = source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32);
    // Fast scaling copies mask pixels unblended, so no half-transparent edge arises that the test
    // for alpha 0 would miss.
    const QImage scaledMask = mask.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                  .convertToFormat(QImage::Format_ARGB32);
    const QImage fill = render(prompt, size).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *out = reinterpret_cast<QRgb *>(result.scanLine(y));
        const auto *maskLine = reinterpret_cast<const QRgb *>(scaledMask.constScanLine(y));
        const auto *fillLine = reinterpret_cast<const QRgb *>(fill.constScanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            if (qAlpha(maskLine[x]) == 0)
                out[x] = fillLine[x];
        }
    }
    return result;
}

QImage renderWithReferences(const QString &prompt, const QList<QImage> &references, QSize size)
{
    QImage image = render(prompt, size);
    QPainter painter(&image);
    // At height 1024 a tile is 204 pixels and the gap 51, so tiles start at 51, 306, 561 and 816;
    // a fifth falls outside a square picture.
    const int tile = size.height() / 5;
    int x = tile / 4;
    for (const QImage &reference : references) {
        painter.drawImage(
            QRect(x, size.height() - tile - tile / 4, tile, tile),
            reference.scaled(tile, tile, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        x += tile + tile / 4;
    }
    return image;
}

QByteArray encodePng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace ImageRenderer
