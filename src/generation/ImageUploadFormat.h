#pragma once

#include "ChatImageAttachment.h"

#include <QString>

/// Image files brought into a format the official edit endpoint takes (PNG, JPEG or WebP).
namespace ImageUploadFormat {

/// `image` as it is, unless its type or its bytes say GIF or BMP: then its first frame encoded as PNG, named
/// pngFileName(name) and typed "image/png". Decodes, so it runs off the UI thread. Throws Failure when such
/// an image cannot be read.
ChatImageAttachment accepted(const ChatImageAttachment &image);

/// `name` with its extension replaced by ".png" (added when it has none).
QString pngFileName(const QString &name);

} // namespace ImageUploadFormat
