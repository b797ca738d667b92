#pragma once

#include "ChatImageAttachment.h"

#include <QString>

/// Pure rules of the composer.
namespace ComposerRules {

/// SHA-1 of the image bytes in lower-case hex; names and types play no part.
QString fingerprintAttachment(const ChatImageAttachment &attachment);
/// Bottom space the timeline keeps free for the floating composer.
int measureComposerReservedHeight(double screenWidth, bool hasPendingImages);

} // namespace ComposerRules
