#pragma once

#include "ChatImageAttachment.h"
#include "ImageGenerationOptions.h"

#include <QByteArray>
#include <QList>

#include <optional>

/// The JSON text formats of the messages table's two JSON columns.
///
/// Encoders write compact JSON with members in a fixed order and non-ASCII text unescaped; decoders never
/// fail: damaged text reads as "nothing stored".
namespace StoredJson {

/// NULL (nullopt) for an empty list, else [{"name","mimeType","bytesBase64"}, ...].
std::optional<QByteArray> encodeLocalImages(const QList<ChatImageAttachment> &images);
QList<ChatImageAttachment> decodeLocalImages(const std::optional<QByteArray> &json);

/// One image as the object {"name","mimeType","bytesBase64"}.
QByteArray encodeImage(const ChatImageAttachment &image);
/// Exact readers for what must come back as it was written (a request sent again): nullopt for text that is
/// not a complete image, or a list with any element that is not one, instead of leaving it out. NULL reads as
/// an empty list.
std::optional<ChatImageAttachment> decodeImageExactly(QByteArrayView json);
std::optional<QList<ChatImageAttachment>> decodeImagesExactly(const std::optional<QByteArray> &json);

/// NULL (nullopt) without options, else {"size","quality"}, with "n" after them for more than one image.
std::optional<QByteArray> encodeGenerationOptions(const std::optional<ImageGenerationOptions> &options);
std::optional<ImageGenerationOptions> decodeGenerationOptions(const std::optional<QByteArray> &json);

/// Sizes for the aspect ratios stored by early releases.
QString mapLegacyAspectRatioToSize(const std::optional<QString> &aspectRatio);

} // namespace StoredJson
