#pragma once

#include "ChatImageAttachment.h"

#include <QString>

/// Image files brought into a format the official edit endpoint takes (PNG, JPEG or WebP; one square PNG
/// for the models that take nothing else). Each of these decodes, so they run off the UI thread.
namespace ImageUploadFormat {

/// The largest file the models that take one square PNG accept, exclusive.
constexpr qsizetype kSquarePngLimit = 4 * 1024 * 1024;

/// `image` as it is, unless its type or its bytes say GIF or BMP: then its first frame encoded as PNG, named
/// pngFileName(name) and typed "image/png". Throws Failure when such an image cannot be read.
ChatImageAttachment accepted(const ChatImageAttachment &image);

/// A reference image as one square PNG with an alpha channel below kSquarePngLimit: a picture that is not
/// square is centred on a transparent square (the model paints the margins), one larger than 1024 pixels a
/// side is scaled down, and it is halved again while the file is too large. Throws Failure when it cannot
/// be read.
ChatImageAttachment squarePng(const ChatImageAttachment &image);

/// A source or mask image of an edit as a PNG with an alpha channel, its pixels untouched. Throws Failure
/// naming `model` when it cannot be read, is not square, or reaches kSquarePngLimit.
ChatImageAttachment editablePng(const ChatImageAttachment &image, const QString &model);

/// `name` with its extension replaced by ".png" (added when it has none).
QString pngFileName(const QString &name);

} // namespace ImageUploadFormat
