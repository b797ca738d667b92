#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

/// The kinds of image a download can be filed as, each with its canonical extension and MIME type.
struct ImageFileType
{
    const char *extension;
    const char *mimeType;

    static const ImageFileType png;
    static const ImageFileType jpeg;
    static const ImageFileType gif;
    static const ImageFileType bmp;
    static const ImageFileType webp;
    static const ImageFileType heic;
    static const ImageFileType avif;

    friend bool operator==(const ImageFileType &a, const ImageFileType &b)
    {
        return QByteArrayView(a.extension) == QByteArrayView(b.extension);
    }
};

/// The name under which a downloaded image is saved; it always ends in the real type's extension.
struct ResolvedImageDownloadMetadata
{
    QString fileName;
};

/// Deciding the type and name of an image to save from its bytes, its labels and its URL. Pure functions.
namespace DownloadMetadata {

/// The type is taken from the bytes, else the content type, else the URL's name, else the suggested name,
/// else PNG; the name is the suggested one (or the URL's, or "image_{millis}") with that type's extension.
/// `contentType` may be a whole header value with parameters.
ResolvedImageDownloadMetadata
resolveImageDownloadMetadata(const std::optional<QByteArray> &bytes, const QString &contentType,
                             const QString &fileName, const std::optional<QString> &url,
                             qint64 nowMillis = QDateTime::currentMSecsSinceEpoch());

/// The base name (suggested, else from the URL, else "image_{millis}") without its own extension, followed by
/// `extension`.
QString normalizeFileName(const QString &extension, const QString &fileName,
                          const std::optional<QString> &url,
                          qint64 nowMillis = QDateTime::currentMSecsSinceEpoch());

/// The last path segment of a URL, percent-decoded and trimmed; nullopt when there is none.
std::optional<QString> fileNameFromUrl(const std::optional<QString> &url);

std::optional<ImageFileType> detectTypeFromBytes(const QByteArray &bytes);
std::optional<ImageFileType> detectTypeFromContentType(const QString &contentType);
std::optional<ImageFileType> detectTypeFromFileName(const QString &name);
std::optional<ImageFileType> detectTypeFromUrl(const std::optional<QString> &url);

} // namespace DownloadMetadata
