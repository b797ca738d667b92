/*
 * Derives image types, extensions and pixel sizes from names, addresses, MIME types and encoded
 * bytes. The functions share no state and can be called in any order. The type lookups ignore case
 * and fall back to PNG instead of failing, while pixelSizeOf and extensionOf report an unknown
 * result as nullopt or an empty string.
 */
#include "ImageFiles.h"

#include <QBuffer>
#include <QImageReader>
#include <QRegularExpression>

namespace ImageFiles {

QString mimeTypeForFileName(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A trailing dot counts as no extension: in "photo." the dot is at 5 and the size is 6.
    if (dot < 0 || dot == fileName.size() - 1)
        return QStringLiteral("image/png");
    const QString extension = fileName.mid(dot + 1).toLower();
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (extension == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    if (extension == QLatin1String("webp"))
        return QStringLiteral("image/webp");
    if (extension == QLatin1String("bmp"))
        return QStringLiteral("image/bmp");
    if (extension == QLatin1String("heic") || extension == QLatin1String("heif"))
        return QStringLiteral("image/heic");
    return QStringLiteral("image/png");
}

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QString mimeTypeForUrl(const QString &url)
{
    const QString lower = url.toLower();
    // The first match wins wherever it stands, so "a.webp?from=b.jpg" gives image/jpeg.
    if (lower.contains(QLatin1String(".jpg")) || lower.contains(QLatin1String(".jpeg")))
        return QStringLiteral("image/jpeg");
    if (lower.contains(QLatin1String(".webp")))
        return QStringLiteral("image/webp");
    if (lower.contains(QLatin1String(".gif")))
        return QStringLiteral("image/gif");
    return QStringLiteral("image/png");
}

std::optional<QString> pixelSizeOf(const QByteArray &bytes)
{
    // QBuffer takes a pointer to a non-const array, hence this local, which shares the caller's
    // data instead of duplicating it.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    const QSize size = QImageReader(&buffer).size();
    // isEmpty() also rejects a zero width or height, which isValid() accepts.
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

QString extensionForMimeType(const QString &mimeType)
{
    const QString type = mimeType.toLower();
    if (type == QLatin1String("image/jpeg"))
        return QStringLiteral("jpg");
    if (type == QLatin1String("image/webp"))
        return QStringLiteral("webp");
    return QStringLiteral("png");
}

QString extensionOf(const QString &name)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList components = name.split(separators, Qt::SkipEmptyParts);
    if (components.isEmpty())
        return {};
    const QString &last = components.last();
    const qsizetype dot = last.lastIndexOf(u'.');
    // ".." needs its own test because its last dot is at 1, past the leading-dot check.
    // "dir/a.tar.gz" gives ".gz", and ".bashrc", with its dot at 0, gives nothing.
    if (last == QLatin1String("..") || dot <= 0)
        return {};
    return last.mid(dot);
}

} // namespace ImageFiles
