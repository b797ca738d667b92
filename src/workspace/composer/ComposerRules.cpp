#include "ComposerRules.h"

#include <algorithm>
#include <cmath>

#include <QCryptographicHash>

namespace ComposerRules {

QString fingerprintAttachment(const ChatImageAttachment &attachment)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(attachment.bytes(), QCryptographicHash::Sha1).toHex());
}

int measureComposerReservedHeight(double screenWidth, bool hasPendingImages, double composerHeight)
{
    const bool narrow = screenWidth < 700;
    const int usual = (narrow ? 206 : 176) + (hasPendingImages ? (narrow ? 116 : 96) : 0);
    // The composer floats 24 above the window's edge; 16 more keep the last line clear of its glow.
    constexpr int kBelowAndAround = 24 + 16;
    return std::max(usual, int(std::ceil(composerHeight)) + kBelowAndAround);
}

} // namespace ComposerRules
