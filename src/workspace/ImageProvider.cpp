/*
 * Serves image requests from QML without blocking the caller. requestImageResponse() answers from
 * a cache of decoded images when it can; otherwise a pool thread finds the bytes, decodes them
 * near the requested size and fills the cache. Either way the result reaches the DecodedImage
 * through a queued call to finish(). The caller and the pool threads share the cache, so it is
 * used only under m_cacheMutex.
 */
#include "ImageProvider.h"

#include "ImageRegistry.h"

#include <QBuffer>
#include <QImageReader>
#include <QRunnable>

namespace {

class DecodedImage : public QQuickImageResponse
{
public:
    void finish(QImage image, QString error)
    {
        m_image = std::move(image);
        m_error = std::move(error);
        // Must stay last: the engine may destroy the response once it receives this signal.
        Q_EMIT finished();
    }
    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }

private:
    QImage m_image;
    QString m_error;
};

} // namespace

// The cache's limit is in bytes (256 MiB), matching the cost given on insert.
ImageProvider::ImageProvider(StoredImageReader readStoredImage)
    : m_readStoredImage(std::move(readStoredImage)), m_cache(256 * 1024 * 1024)
{
    // At most two images are read and decoded at once, which bounds the memory held by decoding.
    m_pool.setMaxThreadCount(2);
}

QImage ImageProvider::decodeAtSize(const QByteArray &bytes, const QSize &requestedSize)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (requestedSize.isValid() && full.isValid() &&
        (full.width() > requestedSize.width() || full.height() > requestedSize.height())) {
        // Scale while decoding where the format supports it (JPEG), so a 4K image never exists at full size.
        reader.setScaledSize(full.scaled(requestedSize, Qt::KeepAspectRatioByExpanding));
    }
    return reader.read();
}

// "history/42" asks the stored-image reader for 42; an id without the prefix goes to the registry.
// Empty bytes mean not found. This runs on a pool thread, so the reader must allow being called
// there.
QByteArray ImageProvider::findBytes(const QString &id) const
{
    static const QLatin1String storedPrefix("history/");
    if (!id.startsWith(storedPrefix))
        return ImageRegistry::instance().find(id);
    bool isNumber = false;
    const qint64 imageId = id.mid(storedPrefix.size()).toLongLong(&isNumber);
    if (!isNumber || !m_readStoredImage)
        return {};
    return m_readStoredImage(imageId).value_or(QByteArray());
}

QQuickImageResponse *ImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    auto *response = new DecodedImage;
    const QString cacheKey =
        QStringLiteral("%1@%2x%3").arg(id).arg(requestedSize.width()).arg(requestedSize.height());
    {
        QMutexLocker lock(&m_cacheMutex);
        if (const QImage *cached = m_cache.object(cacheKey)) {
            // The image is copied under the lock, because a later insert may evict the cached one.
            QMetaObject::invokeMethod(
                response, [response, image = *cached] { response->finish(image, {}); }, Qt::QueuedConnection);
            return response;
        }
    }
    // Reading and decoding happen outside the lock, so cache lookups don't wait for them.
    m_pool.start([this, response, id, requestedSize, cacheKey] {
        const QByteArray bytes = findBytes(id);
        QImage image = bytes.isEmpty() ? QImage() : decodeAtSize(bytes, requestedSize);
        // Failures are not cached, so the next request tries again.
        if (!image.isNull()) {
            QMutexLocker lock(&m_cacheMutex);
            m_cache.insert(cacheKey, new QImage(image),
                           int(std::min<qsizetype>(image.sizeInBytes(), INT_MAX)));
        }
        const QString error = image.isNull() ? QStringLiteral("无法加载图片") : QString();
        QMetaObject::invokeMethod(
            response, [response, image, error] { response->finish(image, error); }, Qt::QueuedConnection);
    });
    return response;
}
