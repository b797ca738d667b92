/*
 * Re-encodes image attachments as PNG where an edit endpoint needs it. accepted() converts GIF and
 * BMP and hands other images back untouched; squarePng() fits a reference onto a square canvas and
 * shrinks it until the file is small enough; editablePng() changes no geometry and throws instead.
 * They share the decode and encode helpers, so unreadable bytes end in the same Failure whichever
 * of them met it.
 */
#include "ImageUploadFormat.h"

#include "Failure.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

namespace ImageUploadFormat {

namespace {

bool isGifOrBmp(const ChatImageAttachment &image)
{
    // section() cuts off parameters, so "image/gif; x=1" is compared as "image/gif".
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

QImage decoded(const ChatImageAttachment &image)
{
    const QImage picture = QImage::fromData(image.bytes());
    if (picture.isNull())
        throw Failure(QStringLiteral("参考图“%1”无法读取，未能转换为 PNG。").arg(image.name()));
    return picture;
}

QByteArray encodePng(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

ChatImageAttachment pngAttachment(const QByteArray &png, const QString &name)
{
    return ChatImageAttachment(png, pngFileName(name), QStringLiteral("image/png"));
}

QString megabytes(qsizetype bytes)
{
    return QString::number(bytes / (1024.0 * 1024.0), 'f', 1);
}

} // namespace

ChatImageAttachment accepted(const ChatImageAttachment &image)
{
    if (!isGifOrBmp(image))
        return image;
    return pngAttachment(encodePng(decoded(image)), image.name());
}

ChatImageAttachment squarePng(const ChatImageAttachment &image)
{
    const QImage picture = decoded(image);
    int side = std::min(std::max(picture.width(), picture.height()), 1024);
    // Each pass draws from the full picture, so repeated halving does not add up its losses. A
    // side of 64 or less ends the loop whatever the file's size. A 3000x2000 picture starts at
    // side 1024, is fitted to 1024x682 and is drawn 171 pixels from the top.
    for (;; side /= 2) {
        QImage square(side, side, QImage::Format_ARGB32);
        square.fill(Qt::transparent);
        const QSize fitted = picture.size().scaled(side, side, Qt::KeepAspectRatio);
        QPainter painter(&square);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint((side - fitted.width()) / 2, (side - fitted.height()) / 2), fitted),
                          picture);
        // The painter has to let go of the image before it is encoded.
        painter.end();
        const QByteArray png = encodePng(square);
        if (png.size() < kSquarePngLimit || side <= 64)
            return pngAttachment(png, image.name());
    }
}

ChatImageAttachment editablePng(const ChatImageAttachment &image, const QString &model)
{
    const QImage picture = decoded(image);
    if (picture.width() != picture.height())
        throw Failure(QStringLiteral("模型 %1 只能编辑正方形图片，这次要发送的图片是 %2x%3。"
                                     "请换用 gpt-image-1 等模型，或让扩图后的画布仍是正方形。")
                          .arg(model)
                          .arg(picture.width())
                          .arg(picture.height()));
    const QByteArray png = encodePng(picture.convertToFormat(QImage::Format_ARGB32));
    // Measured after the conversion, since the PNG is what gets sent; a file of exactly 4 MB is
    // refused already.
    if (png.size() >= kSquarePngLimit)
        throw Failure(QStringLiteral("模型 %1 只接受小于 4 MB 的 PNG 图片，这张图转换后有 %2 MB。")
                          .arg(model, megabytes(png.size())));
    return pngAttachment(png, image.name());
}

QString pngFileName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot, or a dot in a folder's name, starts no extension: "a.b.gif" gives "a.b.png",
    // ".gif" gives ".gif.png" and "x.y/z" gives "x.y/z.png".
    const bool hasExtension = dot > 0 && !name.mid(dot).contains(u'/') && !name.mid(dot).contains(u'\\');
    const QString base = hasExtension ? name.left(dot) : name;
    return (base.isEmpty() ? QStringLiteral("image") : base) + QStringLiteral(".png");
}

} // namespace ImageUploadFormat
