/*
 * Works out, from the arguments alone and with no shared state, an attachment's MIME type and
 * content fingerprint, the height the composer takes and the short text of a time.
 */
#include "ComposerRules.h"

#include "Timestamp.h"

#include <QCryptographicHash>

namespace ComposerRules {

QString resolveMimeType(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // No extension to read: "photo" and "photo." both count as PNG, as does an unknown extension
    // below.
    if (dot < 0 || dot == fileName.size() - 1)
        return QStringLiteral("image/png");
    const QString extension = fileName.mid(dot + 1).toLower();
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (extension == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    if (extension == QLatin1String("webp"))
        return QStringLiteral("image/webp");
    if (extension == QLatin1String("bmp"))
        return QStringLiteral("image/bmp");
    if (extension == QLatin1String("heic") || extension == QLatin1String("heif"))
        return QStringLiteral("image/heic");
    return QStringLiteral("image/png");
}

QString fingerprintAttachment(const ChatImageAttachment &attachment)
{
    // Only the bytes count, so one picture under two names has one fingerprint.
    return QString::fromLatin1(
        QCryptographicHash::hash(attachment.bytes(), QCryptographicHash::Sha1).toHex());
}

int measureComposerReservedHeight(double screenWidth, bool hasPendingImages)
{
    const bool narrow = screenWidth < 700;
    // At width 699 with images pending this gives 206 + 116 = 322; at 700 it gives 176 + 96 = 272.
    return (narrow ? 206 : 176) + (hasPendingImages ? (narrow ? 116 : 96) : 0);
}

QString formatTime(const Timestamp &time)
{
    return time.toDateTime().toString(QStringLiteral("MM-dd HH:mm"));
}

} // namespace ComposerRules
