#pragma once

#include "ChatImageAttachment.h"

#include <QString>

/// Pure rules of the composer.
namespace ComposerRules {

/// SHA-1 of the image bytes in lower-case hex; names and types play no part.
QString fingerprintAttachment(const ChatImageAttachment &attachment);
/// Bottom space the timeline keeps free for the floating composer: its usual room, or more once the
/// composer stands taller than that (a long prompt), so the last answer and its actions stay above it.
int measureComposerReservedHeight(double screenWidth, bool hasPendingImages, double composerHeight = 0);

} // namespace ComposerRules
