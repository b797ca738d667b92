#pragma once

#include "ChatImageAttachment.h"

#include <QString>

/// Pure rules of the composer.
namespace ComposerRules {

/// Whether a file name has one of the extensions the reference picker takes (bmp, gif, jpeg, jpg, png).
bool isReferenceImageName(const QString &fileName);
/// Why a file the picker would not show, or a picture beyond the image limits, is not taken as a
/// reference; empty when it is taken. `bytes` is the whole file, `fileSize` its size on disk.
QString referenceRefusal(const QString &fileName, qint64 fileSize, const QByteArray &bytes);
/// The refusals referenceRefusal() gives.
QString notAnImageText(const QString &fileName);
QString beyondLimitsText(const QString &fileName);

/// SHA-1 of the image bytes in lower-case hex; names and types play no part.
QString fingerprintAttachment(const ChatImageAttachment &attachment);
/// Bottom space the timeline keeps free for the floating composer: its usual room, or more once the
/// composer stands taller than that (a long prompt), so the last answer and its actions stay above it.
int measureComposerReservedHeight(double screenWidth, bool hasPendingImages, double composerHeight = 0);

} // namespace ComposerRules
