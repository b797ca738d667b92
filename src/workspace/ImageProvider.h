#pragma once

#include <QCache>
#include <QMutex>
#include <QQuickAsyncImageProvider>
#include <QThreadPool>

/// Decodes registered image bytes at the size a view asks for, on worker threads, and caches the result.
class ImageProvider : public QQuickAsyncImageProvider
{
public:
    ImageProvider();
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    /// Decodes `bytes` scaled to fit `requestedSize` (keeping proportions); full size when none is asked for.
    static QImage decodeAtSize(const QByteArray &bytes, const QSize &requestedSize);

private:
    QThreadPool m_pool;
    QMutex m_cacheMutex;
    QCache<QString, QImage> m_cache; // cost: bytes of the decoded image
};
