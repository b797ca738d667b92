/*
 * Words the image limits for the user and checks a picture's announced size against the pixel
 * limit without decoding it.
 */
#include "ImageLimits.h"

#include <QBuffer>
#include <QImageReader>

namespace ImageLimits {

QString limitsText()
{
    return QStringLiteral("单张最多 %1 MB、%2 万像素").arg(kMaxBytes >> 20).arg(kMaxPixels / 10000);
}

std::optional<QSize> oversizedPicture(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QSize size = QImageReader(&buffer).size();
    // Widened before multiplying, since 100000 by 100000 would overflow an int; exactly 8000 by
    // 8000 still passes.
    if (!size.isValid() || qint64(size.width()) * size.height() <= kMaxPixels)
        return std::nullopt;
    return size;
}

} // namespace ImageLimits
