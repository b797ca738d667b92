#include "ImageUploadFormat.h"

#include "Failure.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace ImageUploadFormat {

namespace {

bool isGifOrBmp(const ChatImageAttachment &image)
{
    static const QStringList types{"image/gif", "image/bmp", "image/x-bmp", "image/x-ms-bmp"};
    if (types.contains(image.mimeType().section(u';', 0, 0).trimmed().toLower()))
        return true;
    // The type came from the file's name; the bytes have the last word.
    QByteArray bytes = image.bytes();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    return format == "gif" || format == "bmp";
}

} // namespace

ChatImageAttachment accepted(const ChatImageAttachment &image)
{
    if (!isGifOrBmp(image))
        return image;
    const QImage decoded = QImage::fromData(image.bytes());
    if (decoded.isNull())
        throw Failure(QStringLiteral("参考图“%1”无法读取，未能转换为 PNG。").arg(image.name()));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    decoded.save(&buffer, "PNG");
    return ChatImageAttachment(png, pngFileName(image.name()), QStringLiteral("image/png"));
}

QString pngFileName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool hasExtension = dot > 0 && !name.mid(dot).contains(u'/') && !name.mid(dot).contains(u'\\');
    const QString base = hasExtension ? name.left(dot) : name;
    return (base.isEmpty() ? QStringLiteral("image") : base) + QStringLiteral(".png");
}

} // namespace ImageUploadFormat
