#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

/// The one place that knows which image types go with which names.
namespace ImageFiles {

/// MIME type from a file name's extension ("jpg", "jpeg", "gif", "webp", "bmp", "heic", "heif", any case);
/// "image/png" when unknown or missing.
QString mimeTypeForFileName(const QString &fileName);
/// MIME type guessed from anywhere in a URL (".jpg"/".jpeg", ".webp", ".gif"); "image/png" otherwise.
QString mimeTypeForUrl(const QString &url);
/// Whether an image may be fetched from `url`: http or https with a host. Local files and every other
/// scheme are never opened on an answer's word.
bool isWebAddress(const QUrl &url);
/// "{width}x{height}" of an encoded image, read from its header (the start of the file is enough); nullopt
/// when the bytes do not tell.
std::optional<QString> pixelSizeOf(const QByteArray &bytes);
/// Extension for saving bytes of `mimeType` (any case): "jpg", "webp", otherwise "png".
QString extensionForMimeType(const QString &mimeType);
/// The extension of a name, dot included: from the last dot of its last non-empty path component ("/" and "\"
/// both separate); empty for "..", for a component without a dot, or one whose only dot leads (".bashrc").
QString extensionOf(const QString &name);

} // namespace ImageFiles
