/*
 * Decides by name, then by size, whether a file may serve as a reference image, and words the
 * refusal. It also fingerprints image bytes and computes the room kept free for the composer. The
 * functions share no changing state, so they can be called in any order.
 */
#include "ComposerRules.h"

#include <algorithm>
#include <cmath>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSet>

#include "ImageLimits.h"

namespace ComposerRules {

bool isReferenceImageName(const QString &fileName)
{
    static const QSet<QString> extensions{QStringLiteral("bmp"), QStringLiteral("gif"),
                                          QStringLiteral("jpeg"), QStringLiteral("jpg"),
                                          QStringLiteral("png")};
    // Only the part after the last dot counts, in any case: "a.b.PNG" passes, a name without a dot
    // does not.
    return extensions.contains(QFileInfo(fileName).suffix().toLower());
}

QString notAnImageText(const QString &fileName)
{
    return QStringLiteral("“%1”不是可用作参考图的图片（bmp、gif、jpeg、jpg、png），已忽略。").arg(fileName);
}

QString beyondLimitsText(const QString &fileName)
{
    // Both values go into one arg() call, so a "%2" inside the file name is not taken for the
    // placeholder.
    return QStringLiteral("“%1”超过参考图的上限（%2），已忽略。").arg(fileName, ImageLimits::limitsText());
}

QString referenceRefusal(const QString &fileName, qint64 fileSize, const QByteArray &bytes)
{
    if (!isReferenceImageName(fileName))
        return notAnImageText(fileName);
    // A file of exactly kMaxBytes passes this first test; the bytes are examined only when it
    // does.
    if (fileSize > ImageLimits::kMaxBytes || ImageLimits::oversizedPicture(bytes))
        return beyondLimitsText(fileName);
    return {};
}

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
    // At width 800 with pending images the usual room is 176 + 96 = 272; a composer 250.5 tall
    // needs 251 + 40 = 291, which wins.
    return std::max(usual, int(std::ceil(composerHeight)) + kBelowAndAround);
}

} // namespace ComposerRules
