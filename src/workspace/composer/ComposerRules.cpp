#include "ComposerRules.h"

#include "Timestamp.h"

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

QString formatTime(const Timestamp &time)
{
    return time.toDateTime().toString(QStringLiteral("MM-dd HH:mm"));
}

} // namespace ComposerRules
