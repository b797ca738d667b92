#pragma once

#include <QCache>
#include <QMutex>
#include <QQuickAsyncImageProvider>
#include <QThreadPool>

#include <functional>
#include <optional>

/// Decodes registered image bytes at the size a view asks for, on worker threads, and caches the result.
///
/// "history/{id}" names an image of the history that is still in the store: its bytes are read (on the
/// database thread) only when a view asks for it, and dropped once it is decoded.
class ImageProvider : public QQuickAsyncImageProvider
{
public:
    /// Reads the bytes of a stored history image; called on the provider's worker threads.
    using StoredImageReader = std::function<std::optional<QByteArray>(qint64 imageId)>;

    explicit ImageProvider(StoredImageReader readStoredImage = {});
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    /// Decodes `bytes` scaled to fit `requestedSize` (keeping proportions); full size when none is asked for.
    static QImage decodeAtSize(const QByteArray &bytes, const QSize &requestedSize);

private:
    QByteArray findBytes(const QString &id) const;

    StoredImageReader m_readStoredImage;
    QThreadPool m_pool;
    QMutex m_cacheMutex;
    QCache<QString, QImage> m_cache; // cost: bytes of the decoded image
};
