#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

/// Strict standard Base64 (RFC 4648, with padding), decoded several times faster than
/// QByteArray::fromBase64: stored and received images are megabytes of it.
namespace Base64 {

/// The decoded bytes, or nullopt when `text` is not valid padded standard Base64.
std::optional<QByteArray> decode(QByteArrayView text);

} // namespace Base64
