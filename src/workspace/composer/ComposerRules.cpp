#include "ComposerRules.h"

#include <QCryptographicHash>

namespace ComposerRules {

QString fingerprintAttachment(const ChatImageAttachment &attachment)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(attachment.bytes(), QCryptographicHash::Sha1).toHex());
}

int measureComposerReservedHeight(double screenWidth, bool hasPendingImages)
{
    const bool narrow = screenWidth < 700;
    return (narrow ? 206 : 176) + (hasPendingImages ? (narrow ? 116 : 96) : 0);
}

} // namespace ComposerRules
