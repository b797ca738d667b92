/*
 * Works out what kind of image some data is and what to call the saved file. Each detector answers
 * nullopt when it does not recognize its input, and resolveImageDownloadMetadata() then asks the
 * next, weaker source. The winning type supplies the extension, whatever the suggested name
 * claimed: PNG bytes offered as "cat.jpg" are named "cat.png". Nothing is kept between calls, and
 * the names are not yet checked for characters a file system refuses.
 */
#include "ImageDownloadMetadata.h"

#include "ImageFiles.h"

#include <QRegularExpression>
#include <QUrl>

// Extensions must stay distinct, because operator== compares them and ignores the MIME type.
const ImageFileType ImageFileType::png{".png", "image/png"};
const ImageFileType ImageFileType::jpeg{".jpg", "image/jpeg"};
const ImageFileType ImageFileType::gif{".gif", "image/gif"};
const ImageFileType ImageFileType::bmp{".bmp", "image/bmp"};
const ImageFileType ImageFileType::webp{".webp", "image/webp"};
const ImageFileType ImageFileType::heic{".heic", "image/heic"};
const ImageFileType ImageFileType::avif{".avif", "image/avif"};

namespace DownloadMetadata {

namespace {

bool matchesAscii(const QByteArray &bytes, qsizetype offset, QByteArrayView text)
{
    // The size is tested first because sliced() requires a range that lies inside the data.
    return bytes.size() >= offset + text.size() && QByteArrayView(bytes).sliced(offset, text.size()) == text;
}

/// The ISO media brand (bytes 8 to 11) in lower case; empty when the data is too short.
QByteArray readBrand(const QByteArray &bytes)
{
    return bytes.size() < 12 ? QByteArray() : bytes.mid(8, 4).toLower();
}

QString fallbackName(qint64 nowMillis)
{
    return QStringLiteral("image_%1").arg(nowMillis);
}

} // namespace

std::optional<ImageFileType> detectTypeFromBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    if (matchesAscii(bytes, 0, "\x89PNG\r\n\x1a\n"))
        return ImageFileType::png;
    if (matchesAscii(bytes, 0, "\xff\xd8\xff"))
        return ImageFileType::jpeg;
    if (matchesAscii(bytes, 0, "GIF87a") || matchesAscii(bytes, 0, "GIF89a"))
        return ImageFileType::gif;
    if (matchesAscii(bytes, 0, "BM"))
        return ImageFileType::bmp;
    // RIFF is a container that WAV and AVI use too, so the form name at byte 8 decides; bytes 4 to
    // 7 hold a size and are skipped.
    if (matchesAscii(bytes, 0, "RIFF") && matchesAscii(bytes, 8, "WEBP"))
        return ImageFileType::webp;
    // ISO media files start with a four-byte box size, then "ftyp", then the major brand. MP4
    // video has the same layout, so a brand not listed here falls through to nullopt. The
    // compatible brands further on are not read.
    if (matchesAscii(bytes, 4, "ftyp")) {
        const QByteArray brand = readBrand(bytes);
        for (const char *heic : {"heic", "heix", "hevc", "hevx", "mif1"}) {
            if (brand.startsWith(heic))
                return ImageFileType::heic;
        }
        if (brand.startsWith("avif"))
            return ImageFileType::avif;
    }
    return std::nullopt;
}

std::optional<ImageFileType> detectTypeFromContentType(const QString &contentType)
{
    // Parameters and case are dropped, so "Image/PNG; name=x" compares as "image/png". A generic
    // type such as "application/octet-stream" matches nothing and leaves the choice to the URL.
    const QString type = contentType.section(u';', 0, 0).trimmed().toLower();
    if (type == QLatin1String("image/jpeg") || type == QLatin1String("image/jpg"))
        return ImageFileType::jpeg;
    if (type == QLatin1String("image/png"))
        return ImageFileType::png;
    if (type == QLatin1String("image/webp"))
        return ImageFileType::webp;
    if (type == QLatin1String("image/gif"))
        return ImageFileType::gif;
    if (type == QLatin1String("image/bmp"))
        return ImageFileType::bmp;
    if (type == QLatin1String("image/heic") || type == QLatin1String("image/heif"))
        return ImageFileType::heic;
    if (type == QLatin1String("image/avif"))
        return ImageFileType::avif;
    return std::nullopt;
}

std::optional<ImageFileType> detectTypeFromFileName(const QString &name)
{
    const QString extension = ImageFiles::extensionOf(name).toLower();
    if (extension == QLatin1String(".jpg") || extension == QLatin1String(".jpeg"))
        return ImageFileType::jpeg;
    if (extension == QLatin1String(".png"))
        return ImageFileType::png;
    if (extension == QLatin1String(".webp"))
        return ImageFileType::webp;
    if (extension == QLatin1String(".gif"))
        return ImageFileType::gif;
    if (extension == QLatin1String(".bmp"))
        return ImageFileType::bmp;
    if (extension == QLatin1String(".heic") || extension == QLatin1String(".heif"))
        return ImageFileType::heic;
    if (extension == QLatin1String(".avif"))
        return ImageFileType::avif;
    return std::nullopt;
}

std::optional<QString> fileNameFromUrl(const std::optional<QString> &url)
{
    // A missing URL is parsed as an empty one, which QUrl reports as invalid, so both end in
    // nullopt.
    const QUrl parsed(url.value_or(QString()), QUrl::TolerantMode);
    if (!parsed.isValid())
        return std::nullopt;
    // Split the encoded path first, so an encoded "/" stays inside its segment.
    const QString path = parsed.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        return std::nullopt;
    // The query is not part of the path, and a path ending in "/" gives an empty segment. Decoding
    // comes after the split, so "/a/x%2Fy.png" yields "x/y.png": the result can contain a slash.
    const QString segment = QUrl::fromPercentEncoding(path.section(u'/', -1).toUtf8()).trimmed();
    if (segment.isEmpty())
        return std::nullopt;
    return segment;
}

std::optional<ImageFileType> detectTypeFromUrl(const std::optional<QString> &url)
{
    const auto name = fileNameFromUrl(url);
    return name ? detectTypeFromFileName(*name) : std::nullopt;
}

QString normalizeFileName(const QString &extension, const QString &fileName,
                          const std::optional<QString> &url, qint64 nowMillis)
{
    QString base = fileName.trimmed();
    if (base.isEmpty())
        base = fileNameFromUrl(url).value_or(fallbackName(nowMillis));
    // Only the last occurrence goes, so "a.png.png" keeps its inner ".png" as part of the base.
    if (const QString own = ImageFiles::extensionOf(base); !own.isEmpty())
        base.remove(base.lastIndexOf(own), own.size());
    // The name may have been nothing but an extension or blanks, which would leave the file
    // without a base name.
    if (base.trimmed().isEmpty())
        base = fallbackName(nowMillis);
    return base + extension;
}

ResolvedImageDownloadMetadata
resolveImageDownloadMetadata(const std::optional<QByteArray> &bytes, const QString &contentType,
                             const QString &fileName, const std::optional<QString> &url, qint64 nowMillis)
{
    // Missing bytes count as empty ones, for which the detector gives nullopt.
    std::optional<ImageFileType> type = detectTypeFromBytes(bytes.value_or(QByteArray()));
    if (!type)
        type = detectTypeFromContentType(contentType);
    if (!type)
        type = detectTypeFromUrl(url);
    if (!type)
        type = detectTypeFromFileName(fileName);
    const ImageFileType resolved = type.value_or(ImageFileType::png);
    return {normalizeFileName(QString::fromLatin1(resolved.extension), fileName, url, nowMillis)};
}

} // namespace DownloadMetadata
