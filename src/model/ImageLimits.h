#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>

/// How large an image the app takes from a server: far beyond any real answer (3840×2160 is the largest an
/// image API makes), so that a picture cannot exhaust the memory when it is read or decoded.
namespace ImageLimits {

/// Bytes of one image, however it came: by address, in a data: address or as Base64.
constexpr qint64 kMaxBytes = 64 * 1024 * 1024;
/// Pixels of one decoded picture: 256 MB at four bytes a pixel, the most Qt's readers allocate for one.
constexpr qint64 kMaxPixels = 64'000'000;

/// The limits as the user reads them: "单张最多 64 MB、6400 万像素".
QString limitsText();
/// The size the header of `bytes` announces when it has more than kMaxPixels; nullopt otherwise (an
/// unreadable header included: the caller's reader reports that). Reads the header only.
std::optional<QSize> oversizedPicture(const QByteArray &bytes);

} // namespace ImageLimits
